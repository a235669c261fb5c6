// The program after the package installer (device_install with
// LarkspanSetup, as `make run` installs it) on the marked handset model: the
// packaged shortcuts are on the bookmarks page, and pages are fetched with
// user agent 1, as a loopback server's log shows. And a document whose path
// has a blank, opened through its file association, reaching the running
// program whole through the single-instance hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/files.h"
#include "device/process.h"
#include "device/registry.h"
#include "device/ui/driver.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "shell/browser_app.h"
#include "shell/dialogs/collections.h"
#include "shell/file_associations.h"
#include "shell/tests/program_fixture.h"

namespace {

// Logs each request's path and User-Agent.
constexpr char kServer[] = R"(
import http.server, sys
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.path + " " + self.headers.get("User-Agent", "") + "\n")
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

constexpr char16_t kFolder[] = u"\\Program Files\\Larkspan33";
constexpr char kAgentOne[] = "Mozilla/4.08 (DAVEK/KX210DV; QZ33PPC3AR/1.0) Larkspan/3.3";

void WriteDevice(const std::u16string& path, const std::string& text) {
  DevHandle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Dev_Utf16ToUtf8(path);
  uint32_t done = 0;
  WriteFile(file, text.data(), uint32_t(text.size()), &done);
  CloseHandle(file);
}

class AfterInstall : public shelltest::WithServer<shelltest::PageProgram> {};

TEST_F(AfterInstall, ThePackagedShortcutsAndUserAgentOneReachTheProgram) {
  ASSERT_TRUE(files_.ok());
  files_.Write("index.html", "<html><body><p>Installed</p></body></html>");
  const std::string script = files_.Write("server.py", kServer);
  ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), files_.folder() + "/requests.log",
                             "{port}"}));
  // The package's shortcut, and the handset model the build was made for.
  const std::u16string folder = kFolder;
  CreateDirectoryW(u"\\Program Files");
  CreateDirectoryW(folder.c_str());
  CreateDirectoryW((folder + u"\\cache").c_str());
  WriteDevice(folder + u"\\cache\\Daily.url",
              "[InternetShortcut]\r\nURL=" + Url("index.html") + "\r\n");
  DevKey key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0"
                            u"\\User Agent\\Post Platform",
                            &key, nullptr),
            0u);
  const char16_t empty[] = u"";
  RegSetValueExW(key, u"DAVEK/KX210DV; PPC; 480x640", REG_SZ, reinterpret_cast<const uint8_t*>(empty),
                 sizeof empty);
  RegFlushKey(key);  // the installer reads the hive file
  RegCloseKey(key);
  const std::string command = std::string(DEVICE_INSTALL) + " --root '" + Dev_GetRoot() +
                              "' --package 'ORVANE Larkspan33' --folder '\\Program Files\\Larkspan33'"
                              " --install-key 'SOFTWARE\\ORVANE\\Larkspan33' --setup '" +
                              LARKSPAN_SETUP_LIBRARY + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  Start();
  Listen();
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("index.html")).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] {
    return Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
  }));
  const std::vector<std::string> log = shelltest::FileLines(files_.folder() + "/requests.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), std::string("/index.html ") + kAgentOne);

  // The bookmarks page lists the shortcut the installer moved.
  std::vector<std::u16string> names;
  Drv_Call([&names] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(0);
    CBookmarkTree& tree = sheet->m_bookmarks.Tree();
    tree.ExpandPath(tree.GetRoot() + u"\\Daily.url");
    for (HTREEITEM item = tree.GetChildItem(tree.GetRootItem()); item != nullptr;
         item = tree.GetNextSiblingItem(item))
      names.push_back(tree.GetItemText(item).Str());
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  Shell_ShowItemSheet(0);
  EXPECT_NE(std::find(names.begin(), names.end(), u"Daily"), names.end())
      << "listed: " << names.size();
}


// The association's command starts the program file with the document's
// path; a second start hands its command line to the running program, which
// shows the document.
TEST_F(AfterInstall, ABlankPathDocumentReachesTheRunningProgramThroughItsAssociation) {
  Start();
  Listen();
  // The program file records the command line it is started with, as a
  // second Larkspan33 reads it before it hands it over.
  const std::string record = files_.folder() + "/line.txt";
  const std::string script = files_.folder() + "/program.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$LARKSPAN_CMDLINE\" > '" << record
                        << ".part' && mv '" << record << ".part' '" << record << "'\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const char16_t program[] = u"\\Program Files\\Larkspan33\\Larkspan33.exe";
  ASSERT_EQ(Dev_InstallProgram(script, program), 1);
  ASSERT_EQ(Shell_RegisterFileAssociations(program, 1), 1);
  CreateDirectoryW(u"\\My Documents");
  WriteDevice(u"\\My Documents\\a saved page.htm",
              "<html><head><title>Blank</title></head><body><p>A path with blanks</p></body></html>");
  DevShellExecuteInfo info{};
  info.size = sizeof info;
  info.file = u"\\My Documents\\a saved page.htm";
  ASSERT_EQ(ShellExecuteEx(&info), 1);
  std::string line;
  for (int i = 0; i < 1000 && line.empty(); ++i) {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    line = text.str();
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(line.empty()) << "the program was not started";

  // The second start hands its line to the running program's window.
  ASSERT_NE(app_->m_receiver, nullptr);
  char16_t path[260];
  const uint32_t n = GetModuleFileNameW(nullptr, path, 260);
  const CString module(path, int(n));
  const std::u16string handed = Dev_Utf8ToUtf16(line);
  std::atomic<int> found{-1};
  std::thread sender(
      [&] { found = Shell_HandOverToRunningInstance(module, handed.c_str(), 3, 1000); });
  const bool answered = RunUntil([&] { return found >= 0; });
  sender.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(found, 1);
  ASSERT_TRUE(RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
  }));
  const std::string shown = Str_AtomText(Frm_GetDocumentUrl(Top()));
  EXPECT_NE(shown.find("a%20saved%20page.htm"), std::string::npos) << shown << " from " << line;
}

}  // namespace
