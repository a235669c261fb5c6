// End to end in the running program: a page's link to a zip file on a
// loopback server is taken over from the frame by the download manager; the
// save dialog asks where, and the file lands in the chosen folder with the
// server's bytes; cancelled, nothing lands. A type handed to the shell is
// saved by fetching it again under the progress dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/ui/driver.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/download_dialogs.h"
#include "shell/download_notices.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::Program;

// Every byte value, over several reads.
std::string ZipBytes() {
  std::string bytes = "PK\x03\x04";
  for (int i = 0; bytes.size() < 70000; ++i) bytes += char(i * 7 + (i >> 8));
  return bytes;
}

// Files (not folders) in a device folder.
int CountFiles(const std::u16string& folder) {
  DevFindData data;
  DevHandle h = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do n += !(data.attributes & FILE_ATTRIBUTE_DIRECTORY);
  while (FindNextFileW(h, &data));
  FindClose(h);
  return n;
}

constexpr const char* kLinkPage =
    "<html><body style='margin:0'><a href='report.zip'>report</a></body></html>\n";

// Loads approved, and the download notices and content handed over
// answered as the browser's listener answers them.
class DownloadingListener : public ApprovingListener {
 public:
  void OnDownloadNotice(EngineMessage* m, MessageAnswer* a) override {
    Shell_HandleDownloadNotice(m_core, m, a);
    Default(m, a);
  }
  void OnContentToHost(EngineMessage* m, MessageAnswer* a) override {
    Shell_TakeHandedContent(m_core, CellRef(m->target));
    Default(m, a);
  }
};

class DownloadPage : public shelltest::WithServer<Program> {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    shelltest::WithServer<Program>::TearDown();
  }
  void Serve() {
    Start();
    CreateDirectoryW(Shell_GetMyDocumentsPath().GetString());
    listener_.Attach(core_);
    core_->m_listener = &listener_;
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    files_.Write("links.html", kLinkPage);
    files_.Write("report.zip", ZipBytes());
    files_.Write("clip.wmv", ZipBytes());
    ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
        << "python3 http.server did not start";
    frame_->ShowLocationBar(FALSE);
    core_->RelayoutViews(0);
    const std::string page = Url("links.html");
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page).c_str())), 1);
    ASSERT_TRUE(RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      return shown != nullptr && Str_AtomText(shown) == page && Html_FrameDocumentBuilt(Top()) &&
             Idle();
    }));
  }
  // Follows the link; the save dialog, when it comes, gets `name` in My
  // Documents and OK, or Cancel.
  bool Download(const char16_t* name, bool ok, const char* link = "report.zip") {
    asked_ = false;
    const CString folder = Shell_GetMyDocumentsPath();
    const std::u16string typed = name;
    // Looks for the dialog each time the loop takes input, until it shows
    // (a member: a look still queued may run until the driver stops).
    looks_ = 0;
    look_ = [this, folder, typed, ok] {
      HWND w = GetActiveWindow();
      auto* dialog = dynamic_cast<CDownloadSaveDialog*>(CWnd::FromHandlePermanent(w));
      if (dialog == nullptr) {
        if (++looks_ < 20000) {
          Drv_Wait(5);
          Drv_Call(look_);
        }
        return;
      }
      asked_ = true;
      if (!ok) {
        PostMessageW(dialog->m_hWnd, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      CDirTreeCtrl& tree = dialog->Tree();
      tree.ExpandPath(folder);
      if (HTREEITEM item = tree.FindPath(folder)) tree.SelectItem(item);
      SetWindowTextW(GetDlgItem(w, IDC_ITEM_NAME), typed.c_str());
      PostMessageW(dialog->m_hWnd, WM_COMMAND, IDOK, 0);
    };
    Drv_Call(look_);
    EXPECT_TRUE(shelltest::FollowLink(Top(), Url(link)));
    const size_t before = Drv_Prompts().size();
    EXPECT_TRUE(RunUntil([&] {
      return asked_ && core_->m_downloadRecords.empty() && Dl_FirstJob(&core_->m_downloads) == 0 &&
             core_->m_pendingDownload == 0 &&
             (!ok || Drv_Prompts().size() > before);
    }));
    return asked_;
  }
  DownloadingListener listener_;
  std::function<void()> look_;
  bool asked_ = false;
  int looks_ = 0;
};

TEST_F(DownloadPage, AZipLinkIsSavedWhereTheUserSays) {
  Serve();
  ASSERT_TRUE(Download(u"saved.zip", true));
  const std::vector<DrvPrompt>& prompts = Drv_Prompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().text, u"Download completed.");
  EXPECT_EQ(prompts.back().caption, u"Download");
  const std::u16string target = Shell_GetMyDocumentsPath().Str() + u"\\saved.zip";
  EXPECT_TRUE(ReadDeviceFile(target.c_str()) == ZipBytes());
  // Only the file: the temporary one took its name.
  EXPECT_EQ(CountFiles(Shell_GetMyDocumentsPath().Str()), 1);
}

// A type handed to the shell: saved by fetching it again under the
// progress dialog.
TEST_F(DownloadPage, AHandedOverTypeIsFetchedAgainUnderTheProgressDialog) {
  Serve();
  ASSERT_TRUE(Download(u"clip.wmv", true, "clip.wmv"));
  const std::vector<DrvPrompt>& prompts = Drv_Prompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().text, u"Download completed.");
  const std::u16string target = Shell_GetMyDocumentsPath().Str() + u"\\clip.wmv";
  EXPECT_TRUE(ReadDeviceFile(target.c_str()) == ZipBytes());
  EXPECT_EQ(CountFiles(Shell_GetMyDocumentsPath().Str()), 1);
}

TEST_F(DownloadPage, CancelledNothingLands) {
  Serve();
  ASSERT_TRUE(Download(u"saved.zip", false));
  EXPECT_EQ(CountFiles(Shell_GetMyDocumentsPath().Str()), 0);
  EXPECT_STRNE(Str_AtomText(Frm_GetDocumentUrl(Top())), "") << "the page stays";
}

class DownloadPaths : public ShellTest {};

TEST_F(DownloadPaths, NumberedTargetsAndFreshTemporaryFiles) {
  const struct {
    const char16_t* target;
    int32_t count;
    const char16_t* numbered;
  } cases[] = {
      {u"\\My Documents\\report.pdf", 1, u"\\My Documents\\report~1.pdf"},
      {u"\\My Documents\\a.tar.gz", 2, u"\\My Documents\\a.tar~2.gz"},
      {u"\\My Documents\\README", 1, u"\\My Documents\\README~1"},
      {u"\\v1.2\\README", 3, u"\\v1.2\\README~3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Shell_NumberDownloadPath(c.target, c.count), c.numbered);
  std::vector<DownloadRecord> records(3);
  records[0].file_name = records[1].file_name = records[2].file_name = u"r.zip";
  records[0].folder = records[1].folder = u"\\A";
  records[2].folder = u"\\B";
  records[1].state = kDownloadCompleted;
  EXPECT_EQ(Shell_CountSameDownloads(records, u"r.zip", u"\\A"), 1) << "running ones only";
  // Two in one second: each made new, neither the other.
  const std::u16string folder = Shell_GetMyDocumentsPath().Str();
  CreateDirectoryW(folder.c_str());
  const std::u16string first = Shell_DownloadTempPath(folder, 0x5f00);
  const std::u16string second = Shell_DownloadTempPath(folder, 0x5f00);
  EXPECT_EQ(first, folder + u"\\5f00d");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(CountFiles(folder), 2);
}

}  // namespace
