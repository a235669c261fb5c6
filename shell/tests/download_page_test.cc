// End to end in the running program: a page's link to a zip file on a
// loopback server is taken over from the frame by the download manager; the
// save dialog asks where, and the file lands in the chosen folder with the
// server's bytes; cancelled, nothing lands. A type handed to the shell is
// saved from the page's own load under the progress dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/process.h"
#include "device/registry.h"
#include "device/ui/driver.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "shell/browser_window.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/download_dialogs.h"
#include "shell/download_notices.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"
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

// A PDF-looking body the engine does not show itself.
std::string PdfBytes() {
  std::string bytes = "%PDF-1.4\n";
  for (int i = 0; bytes.size() < 50000; ++i) bytes += char(i * 13 + (i >> 7));
  return bytes;
}

void SetClassDefault(const char16_t* key_path, const std::u16string& value) {
  DevKey key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path, &key, nullptr), 0u);
  ASSERT_EQ(RegSetValueExW(key, nullptr, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                           uint32_t((value.size() + 1) * 2)),
            0u);
  RegCloseKey(key);
}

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
    ++handed;
  }
  int handed = 0;  // content handed over so far
};

class DownloadPage : public shelltest::WithServer<Program> {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    shelltest::WithServer<Program>::TearDown();
  }
  // With `nginx_extra` the files come from nginx configured with it (and
  // `nginx_server` in its server block), else from python3 http.server.
  void Serve(const char* nginx_extra = nullptr, const std::string& nginx_server = "") {
    Start();
    CreateDirectoryW(Shell_GetMyDocumentsPath().GetString());
    listener_.Attach(core_);
    core_->m_listener = &listener_;
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    const std::string dir = nginx_extra ? "www/" : "";
    if (nginx_extra) mkdir((files_.folder() + "/www").c_str(), 0755);
    files_.Write(dir + "links.html", kLinkPage);
    files_.Write(dir + "report.zip", ZipBytes());
    files_.Write(dir + "clip.wmv", ZipBytes());
    files_.Write(dir + "report.pdf", PdfBytes());
    if (nginx_extra) {
      ASSERT_TRUE(httppeers::StartNginxServer(
          files_, &server_,
          std::string(" types { text/html html; application/zip zip; }\n") + nginx_extra, "",
          nginx_server));
    } else {
      ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_))
          << "python3 http.server did not start";
    }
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
  bool Download(const char16_t* name, bool ok, const char* link = "report.zip",
                std::function<void()> action = nullptr) {
    asked_ = false;
    start_question_.clear();
    const CString folder = Shell_GetMyDocumentsPath();
    const std::u16string typed = name;
    // Looks for the dialog each time the loop takes input, until it shows
    // (a member: a look still queued may run until the driver stops).
    looks_ = 0;
    look_ = [this, folder, typed, ok] {
      HWND w = GetActiveWindow();
      CWnd* active = CWnd::FromHandlePermanent(w);
      if (auto* start = dynamic_cast<CStartAppDialog*>(active)) {
        char16_t text[128] = {};
        GetWindowTextW(GetDlgItem(w, IDC_START_MESSAGE), text, 128);
        start_question_ = text;
        PostMessageW(start->m_hWnd, WM_COMMAND, start_answer_, 0);
        return;
      }
      auto* dialog = asked_ ? nullptr : dynamic_cast<CDownloadSaveDialog*>(active);
      if (dialog == nullptr) {
        if (++looks_ < 20000) {
          Drv_Wait(5);
          Drv_Call(look_);
        }
        return;
      }
      asked_ = true;
      char16_t suggested[260] = {};
      GetWindowTextW(GetDlgItem(w, IDC_ITEM_NAME), suggested, 260);
      suggested_ = suggested;
      if (shoot_ != nullptr) {
        Drv_RunUntilIdle();
        shelltest::ExpectScreenMatches(shoot_);
        shoot_ = nullptr;
      }
      if (!ok) {
        PostMessageW(dialog->m_hWnd, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      CDirTreeCtrl& tree = dialog->Tree();
      tree.ExpandPath(folder);
      if (HTREEITEM item = tree.FindPath(folder)) tree.SelectItem(item);
      SetWindowTextW(GetDlgItem(w, IDC_ITEM_NAME), typed.c_str());
      PostMessageW(dialog->m_hWnd, WM_COMMAND, IDOK, 0);
      // Then the question before the file's program starts, if it comes.
      looks_ = 0;
      Drv_Wait(5);
      Drv_Call(look_);
    };
    Drv_Call(look_);
    const size_t before = Drv_Prompts().size();
    if (action)
      action();
    else
      EXPECT_TRUE(shelltest::FollowLink(Top(), Url(link)));
    EXPECT_TRUE(RunUntil([&] {
      return asked_ && core_->m_downloadRecords.empty() && Dl_FirstJob(&core_->m_downloads) == 0 &&
             core_->m_pendingDownload == 0 &&
             (!ok || Drv_Prompts().size() > before || !start_question_.empty() ||
              (ended_ && ended_()));
    }));
    return asked_;
  }
  // A program for ".pdf" that writes its arguments, one a line, to a host
  // file; RegisteredExtAssocs lets the browser hand ".pdf" to it.
  std::string InstallReader() {
    const std::string record = files_.folder() + "/reader-args.txt";
    const std::string script = files_.folder() + "/reader.sh";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << record << ".part' && mv '" << record << ".part' '" << record << "'\n";
    EXPECT_EQ(chmod(script.c_str(), 0755), 0);
    EXPECT_EQ(Dev_InstallProgram(script, u"\\Program Files\\Reader\\reader.exe"), 1);
    SetClassDefault(u".pdf", u"pdffile");
    SetClassDefault(u"pdffile\\Shell\\Open\\Command",
                    u"\"\\Program Files\\Reader\\reader.exe\" \"%1\"");
    Shell_SetRegisteredExtAssocs(CString(u".pdf:"));
    return record;
  }
  // The host file's text once it is there (bounded wait), else empty.
  std::string WaitForFile(const std::string& path) {
    std::string text;
    RunUntil([&] {
      std::ifstream in(path, std::ios::binary);
      if (!in) return false;
      text.assign(std::istreambuf_iterator<char>(in), {});
      return true;
    });
    return text;
  }
  DownloadingListener listener_;
  std::function<void()> look_;
  bool asked_ = false;
  int looks_ = 0;
  std::u16string start_question_;  // the text of the question before a program starts
  std::u16string suggested_;       // the name the save dialog offered
  WPARAM start_answer_ = IDOK;
  const char* shoot_ = nullptr;  // a golden of the save dialog, taken once
  std::function<bool()> ended_;  // an end Download waits for besides a prompt or question
};

TEST_F(DownloadPage, AZipLinkIsSavedWhereTheUserSays) {
  Serve();
  // While "Download completed." waits for the user, the folder already
  // holds the file under its own name and nothing else.
  const std::u16string folder = Shell_GetMyDocumentsPath().Str();
  std::string while_told;
  int files_while_told = -1;
  Drv_OnPrompt([&](const DrvPrompt& prompt) {
    if (prompt.text != u"Download completed.") return;
    while_told = ReadDeviceFile((folder + u"\\saved.zip").c_str());
    files_while_told = CountFiles(folder);
  });
  const bool asked = Download(u"saved.zip", true);
  Drv_OnPrompt(nullptr);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(while_told == ZipBytes()) << while_told.size() << " bytes under the name";
  EXPECT_EQ(files_while_told, 1);
  const std::vector<DrvPrompt>& prompts = Drv_Prompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().text, u"Download completed.");
  EXPECT_EQ(prompts.back().caption, u"Download");
  const std::u16string target = Shell_GetMyDocumentsPath().Str() + u"\\saved.zip";
  EXPECT_TRUE(ReadDeviceFile(target.c_str()) == ZipBytes());
  // Only the file: the temporary one took its name.
  EXPECT_EQ(CountFiles(Shell_GetMyDocumentsPath().Str()), 1);
}

// A type handed to the shell: the progress dialog saves what the page's
// own load brings, and the server is asked for it once.
TEST_F(DownloadPage, AHandedOverTypeIsSavedFromThePagesOwnLoad) {
  const std::string log = files_.folder() + "/access.log";
  Serve("", " location = /clip.wmv { types { } default_type video/x-ms-wmv; }\n access_log " +
                log + ";\n");
  ASSERT_TRUE(Download(u"clip.wmv", true, "clip.wmv"));
  std::ifstream in(log);
  int fetches = 0;
  for (std::string line; std::getline(in, line);)
    fetches += line.find("\"GET /clip.wmv ") != std::string::npos;
  EXPECT_EQ(fetches, 1) << "the address was fetched again";
  const std::vector<DrvPrompt>& prompts = Drv_Prompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().text, u"Download completed.");
  const std::u16string target = Shell_GetMyDocumentsPath().Str() + u"\\clip.wmv";
  EXPECT_TRUE(ReadDeviceFile(target.c_str()) == ZipBytes());
  EXPECT_EQ(CountFiles(Shell_GetMyDocumentsPath().Str()), 1);
}

// report.pdf goes to the shell: saved under the progress dialog with the
// server's bytes; with a program registered and allowed for ".pdf" the end
// asks before starting it, and OK starts it with the file; without one,
// "Download completed.".
TEST_F(DownloadPage, AReportIsSavedThenOpenedWithItsProgramWhenAllowed) {
  Serve();
  const std::u16string target = Shell_GetMyDocumentsPath().Str() + u"\\report.pdf";
  // Not allowed yet: the plain end.
  // The dialog as it first opens: no folder remembered from an earlier one.
  Shell_DownloadFolderMemory()->m_path.Empty();
  Shell_DownloadFolderMemory()->m_root.Empty();
  shoot_ = "download_dialog_240x320";
  ASSERT_TRUE(Download(u"report.pdf", true, "report.pdf"));
  EXPECT_TRUE(start_question_.empty());
  ASSERT_FALSE(Drv_Prompts().empty());
  EXPECT_EQ(Drv_Prompts().back().text, u"Download completed.");
  EXPECT_TRUE(ReadDeviceFile(target.c_str()) == PdfBytes());
  ASSERT_EQ(DeleteFileW(target.c_str()), 1);

  const std::string record = InstallReader();
  const size_t prompts = Drv_Prompts().size();
  ASSERT_TRUE(Download(u"report.pdf", true, "report.pdf"));
  EXPECT_EQ(start_question_, u"To open this file, tap [OK].");
  EXPECT_EQ(WaitForFile(record), Dev_Utf16ToUtf8(target) + "\n") << "one argument: the file";
  EXPECT_EQ(Drv_Prompts().size(), prompts) << "no message after the program started";
  EXPECT_TRUE(ReadDeviceFile(target.c_str()) == PdfBytes());

  // Without ConfirmAtLaunch the program starts at once.
  std::remove(record.c_str());
  ASSERT_EQ(DeleteFileW(target.c_str()), 1);
  Shell_SetConfirmAtLaunch(0);
  ended_ = [&] { return access(record.c_str(), F_OK) == 0; };
  ASSERT_TRUE(Download(u"report.pdf", true, "report.pdf"));
  ended_ = nullptr;
  Shell_SetConfirmAtLaunch(1);
  EXPECT_TRUE(start_question_.empty()) << "asked though ConfirmAtLaunch is off";
  EXPECT_EQ(WaitForFile(record), Dev_Utf16ToUtf8(target) + "\n");
  EXPECT_EQ(Drv_Prompts().size(), prompts);
}

// The save dialog offers the file name the server gives in its
// Content-Disposition header before the one the URL ends with.
TEST_F(DownloadPage, TheSaveDialogOffersTheServersFileName) {
  Serve(
      " map $uri $disposition { /report.zip 'attachment; filename=\"quarterly.zip\"'; "
      "default ''; }\n add_header Content-Disposition $disposition;\n");
  ASSERT_TRUE(Download(u"saved.zip", false));
  EXPECT_EQ(Dev_Utf16ToUtf8(suggested_), "quarterly.zip");
}

// A handed-over address that names no file (it ends in "/") has nothing
// to offer the save dialog: it is let go, and the next download does not
// land in the file the one before was saved to.
TEST_F(DownloadPage, AnAddressWithoutAFileNameNeverWritesOverTheLastDownload) {
  Serve("",
        " location = /clip.wmv { types { } default_type video/x-ms-wmv; }\n"
        " location = /dir/ { types { } default_type video/x-ms-wmv; try_files /other.wmv =404; }\n");
  files_.Write("www/other.wmv", "other bytes");
  ASSERT_TRUE(Download(u"clip.wmv", true, "clip.wmv"));
  const std::u16string first = Shell_GetMyDocumentsPath().Str() + u"\\clip.wmv";
  ASSERT_TRUE(ReadDeviceFile(first.c_str()) == ZipBytes());
  const size_t prompts = Drv_Prompts().size();
  const int handed = listener_.handed;
  ASSERT_TRUE(shelltest::FollowLink(Top(), Url("dir/")));
  ASSERT_TRUE(RunUntil([&] {
    return listener_.handed > handed && core_->m_pendingDownload == 0 && Idle();
  }));
  // Further passes, where a pending entry would be taken over.
  for (int i = 0; i < 20; ++i) {
    Drv_Advance(10);
    Drv_RunUntilIdle();
  }
  EXPECT_EQ(core_->m_pendingDownload, 0u);
  EXPECT_TRUE(core_->m_downloadTarget.IsEmpty());
  EXPECT_TRUE(ReadDeviceFile(first.c_str()) == ZipBytes()) << "the first file was written over";
  EXPECT_EQ(CountFiles(Shell_GetMyDocumentsPath().Str()), 1);
  EXPECT_EQ(Drv_Prompts().size(), prompts) << "no second \"Download completed.\"";
}

TEST_F(DownloadPage, CancelledNothingLands) {
  Serve();
  ASSERT_TRUE(Download(u"saved.zip", false));
  EXPECT_EQ(CountFiles(Shell_GetMyDocumentsPath().Str()), 0);
  EXPECT_STRNE(Str_AtomText(Frm_GetDocumentUrl(Top())), "") << "the page stays";
}

// "Save" > "Link Target" on a held link starts an explicit job: the save
// dialog, then the file with the server's bytes, though the page itself
// would show what the link names.
TEST_F(DownloadPage, SaveLinkTargetFromTheMenuSavesWhatTheLinkNames) {
  Serve();
  files_.Write("page.html", "<html><body>a page to keep</body></html>\n");
  std::string html = "<html><body style='margin:0'><a href='page.html'>page</a></body></html>\n";
  files_.Write("links2.html", html);
  const std::string page = Url("links2.html");
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page).c_str())), 1);
  ASSERT_TRUE(RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && Str_AtomText(shown) == page && Html_FrameDocumentBuilt(Top()) &&
           Idle();
  }));
  auto hold_and_save = [this] {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    Drv_PenDown(r.left + 12, r.top + 8);
    Drv_Wait(600);
    Drv_PenUp(r.left + 12, r.top + 8);
    Drv_Wait(100);
    // Open, Full Screen, Copy Shortcut, Select All, Operation, Window, Save;
    // in Save the first usable item is Link Target (no image).
    for (int i = 0; i < 7; ++i) Drv_Key(VK_DOWN);
    Drv_Key(VK_RIGHT);
    Drv_Key(VK_DOWN);
    Drv_Key(VK_RETURN);
  };
  ASSERT_TRUE(Download(u"kept.html", true, nullptr, hold_and_save));
  ASSERT_FALSE(Drv_Prompts().empty());
  EXPECT_EQ(Drv_Prompts().back().text, u"Download completed.");
  const std::u16string target = Shell_GetMyDocumentsPath().Str() + u"\\kept.html";
  EXPECT_EQ(ReadDeviceFile(target.c_str()), "<html><body>a page to keep</body></html>\n");
  EXPECT_EQ(Str_AtomText(Frm_GetDocumentUrl(Top())), page) << "the page stays";
}

// Closing the window ends a download under way: the job goes, the partial
// file is deleted, nothing lands.
TEST_F(DownloadPage, ClosingTheWindowStopsADownloadUnderWay) {
  Serve(" limit_rate 2k;\n");  // the zip would take about 35 seconds
  const CString folder = Shell_GetMyDocumentsPath();
  look_ = [this, folder] {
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
    CDirTreeCtrl& tree = dialog->Tree();
    tree.ExpandPath(folder);
    if (HTREEITEM item = tree.FindPath(folder)) tree.SelectItem(item);
    SetWindowTextW(GetDlgItem(w, IDC_ITEM_NAME), u"slow.zip");
    PostMessageW(dialog->m_hWnd, WM_COMMAND, IDOK, 0);
  };
  Drv_Call(look_);
  EXPECT_TRUE(shelltest::FollowLink(Top(), Url("report.zip")));
  ASSERT_TRUE(RunUntil([&] {
    return asked_ && !core_->m_downloadRecords.empty() &&
           Dl_GetJobBytes(&core_->m_downloads, core_->m_downloadRecords[0].job) > 0;
  }));
  EXPECT_EQ(CountFiles(folder.Str()), 1) << "the file being written";
  EXPECT_NE(frame_->m_downloadAnimation, nullptr) << "\"Downloading...\" shows meanwhile";
  EXPECT_EQ(frame_->m_downloadCount, 1);
  Shell_StopAllDownloads(core_);
  EXPECT_EQ(frame_->m_downloadAnimation, nullptr);
  EXPECT_EQ(frame_->m_downloadCount, 0);
  EXPECT_TRUE(core_->m_downloadRecords.empty());
  EXPECT_EQ(Dl_FirstJob(&core_->m_downloads), 0u);
  EXPECT_EQ(CountFiles(folder.Str()), 0);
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
  for (const auto& c : cases) EXPECT_EQ(Shell_NumberDownloadPath(c.target, c.count), c.numbered);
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

// The download service at a job's end: a completed download replaces the
// file it kept aside; a failed or stopped one deletes what it wrote and
// gives the kept-aside file back its place.
TEST_F(DownloadPaths, AFinishedJobKeepsItsFileOrPutsTheOldOneBack) {
  const std::u16string folder = Shell_GetMyDocumentsPath().Str();
  CreateDirectoryW(folder.c_str());
  auto host = [](const std::u16string& device) {
    std::string path = Dev_GetRoot() + "/files" + Dev_Utf16ToUtf8(device);
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  };
  auto read = [&](const std::u16string& device) {
    std::ifstream in(host(device));
    if (!in) return std::string("(none)");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const struct {
    int32_t state;
    const char* target;  // what the target holds afterwards
  } cases[] = {
      {kDownloadCompleted, "new"},
      {kDownloadFailed, "old"},
      {kDownloadStopped, "old"},
  };
  CBrowserCore core;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    DownloadRecord r;
    r.kind = 1;
    r.target = folder + u"\\file.zip";
    r.temp = folder + u"\\5f00d";
    r.kept_aside = folder + u"\\file.zip.old";
    r.job = CellRef(7);
    r.state = c.state;
    std::ofstream(host(r.temp)) << "new";
    std::ofstream(host(r.kept_aside)) << "old";
    core.m_downloadRecords.push_back(r);
    Shell_FinishDownload(&core, nullptr, CellRef(7));
    EXPECT_TRUE(core.m_downloadRecords.empty()) << "the record goes";
    EXPECT_EQ(read(r.target), c.target);
    EXPECT_EQ(read(r.temp), "(none)");
    EXPECT_EQ(read(r.kept_aside), "(none)");
    DeleteFileW(r.target.c_str());
  }
}

}  // namespace

// A local path decoded into a bounded buffer loses only a last character
// that was really cut: a complete "é" at the end stays, or the file opened
// would be another one (or none).
TEST(DownloadNotices, OnlyACutLastCharacterIsDropped) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"file:///a/caf\xC3\xA9", "file:///a/caf\xC3\xA9"},
      {"file:///a/caf\xC3", "file:///a/caf"},
      {"file:///a/\xE6\x97\xA5", "file:///a/\xE6\x97\xA5"},
      {"file:///a/\xE6\x97", "file:///a/"},
      {"file:///a/\xF0\x9F\x98\x80", "file:///a/\xF0\x9F\x98\x80"},
      {"file:///a/\xF0\x9F\x98", "file:///a/"},
      {"file:///a/b.txt", "file:///a/b.txt"},
      {"\x80\x80\x80\x80", "\x80\x80\x80\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    Shell_DropCutUtf8Tail(&text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}
