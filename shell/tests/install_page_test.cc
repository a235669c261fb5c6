// The program after the package installer (device_install with
// LarkspanSetup, as `make run` installs it) on the marked handset model: the
// packaged shortcuts are on the bookmarks page, and pages are fetched with
// user agent 1, as a loopback server's log shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/registry.h"
#include "device/ui/driver.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "shell/dialogs/collections.h"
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

}  // namespace
