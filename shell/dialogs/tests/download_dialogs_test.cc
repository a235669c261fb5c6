// The save and progress dialogs on the headless screen: the checks of the
// save dialog, the copy moved aside under a free name, and a transfer from
// python3's http.server that ends in the server's bytes or gives the old
// file back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/strings.h"
#include "crypto/tests/ssl_peer.h"
#include "device/device.h"
#include "device/files.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "net/http_library.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/download_dialogs.h"
#include "shell/dialogs/external_app_list.h"
#include "device/registry.h"
#include "shell/dialogs/file_choosers.h"

namespace {

HWND Dialog() {
  HWND w = GetActiveWindow();
  return w ? w : GetForegroundWindow();
}

// Sets up a device root, screen, dialog resources and an HTTP library for each test, and holds the
// helper that runs the save dialog. The free space setting and the folder memory live outside the
// fixture, so they are reset here instead of ending with it.
class DownloadDialogs : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    int32_t n = 0;
    const AfxDialogTemplate* t = Shell_FileDialogTemplates(&n);
    templates_.assign(t, t + n);
    t = Shell_DownloadTemplates(&n);
    templates_.insert(templates_.end(), t, t + n);
    const AfxBitmapResource* b = Shell_FileDialogBitmaps(&n);
    bitmaps_.assign(b, b + n);
    // Holds raw pointers into the two vectors, so both are filled before this and not changed
    // afterwards.
    resources_ = {u"downloads.exe", nullptr, 0, templates_.data(), int32_t(templates_.size()),
                  nullptr, 0, bitmaps_.data(), int32_t(bitmaps_.size())};
    Afx_SetProgramResources(&resources_);
    documents_ = Shell_GetMyDocumentsPath();
    Shell_CreateFolderTree(documents_ + u"\\x");
    // The save dialog notes here where it was closed. Without emptying it, a test would open on
    // the folder an earlier one had used.
    Shell_DownloadFolderMemory()->m_path.Empty();
    Shell_DownloadFolderMemory()->m_root.Empty();
    Dev_SetFreeSpaceForTest(-1);
    ASSERT_TRUE(Http_InitLibrary(&lib_));
  }
  void TearDown() override {
    Http_FreeLibrary(&lib_);
    // Done again on the way out, so that a limit of 99 or 100 bytes set by a test does not stay
    // behind.
    Dev_SetFreeSpaceForTest(-1);
    Afx_SetProgramResources(nullptr);
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  std::vector<std::u16string> PromptTexts() {
    std::vector<std::u16string> out;
    const std::vector<DrvPrompt>& all = Drv_Prompts();
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(all[i].text);
    seen_ = all.size();
    return out;
  }
  // A file that does not exist reads as an empty string, so an empty result alone does not prove
  // that the file is there.
  std::string Read(const CString& device_path) {
    std::ifstream in(HostPath(device_path.GetString()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs the save dialog: selects My Documents, types the name, presses OK
  // (then Cancel when it stayed open).
  intptr_t Save(const char16_t* name, int32_t expected, CString* target, CString* aside) {
    // The queued function must exist before the dialog does, so it captures this pointer by
    // reference. It is filled in just before DoModal, and that is when the function runs.
    CDownloadSaveDialog* dialog = nullptr;
    const CString folder = documents_;
    const std::u16string typed = name;
    Drv_Call([&dialog, folder, typed] {
      CDirTreeCtrl& tree = dialog->Tree();
      tree.ExpandPath(folder);
      if (HTREEITEM item = tree.FindPath(folder)) tree.SelectItem(item);
      SetWindowTextW(GetDlgItem(Dialog(), IDC_ITEM_NAME), typed.c_str());
      SendMessageW(Dialog(), WM_COMMAND, IDOK, 0);
      // A modal result of -1 means OK was refused and the dialog is still up; without a Cancel,
      // DoModal would never return. The message is posted so that it is handled after this
      // function is done.
      if (dialog->m_nModalResult == -1) PostMessageW(dialog->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
    CDownloadSaveDialog d(u"suggested.pdf", target, aside, u"PDF", expected);
    dialog = &d;
    return d.DoModal();
  }

  HttpLibrary lib_{};
  PythonFiles files_;
  CString documents_;
  size_t seen_ = 0;
  std::vector<AfxDialogTemplate> templates_;
  std::vector<AfxBitmapResource> bitmaps_;
  AfxResourceSet resources_{};
};

TEST_F(DownloadDialogs, SaveChecksAndMovesTheOldFileAside) {
  CString target, aside;
  // Too little room for the expected length: the dialog stays.
  Dev_SetFreeSpaceForTest(99);
  // One byte short of the expected 100 is refused, and the round below with exactly 100 free is
  // not.
  EXPECT_EQ(Save(u"report.pdf", 100, &target, &aside), IDCANCEL);
  EXPECT_EQ(PromptTexts(), std::vector<std::u16string>{u"Insufficient memory to save the file."});
  // A dialog that was not accepted must leave the caller's path alone.
  EXPECT_TRUE(target.IsEmpty());
  Dev_SetFreeSpaceForTest(100);
  // Names of nothing but dots and blanks are treated like an empty name, so they cannot lead to
  // the parent or the current folder.
  for (const char16_t* dots : {u"..", u" . "}) {
    EXPECT_EQ(Save(dots, 100, &target, &aside), IDCANCEL);
    EXPECT_EQ(PromptTexts(), std::vector<std::u16string>{u"Enter name."});
  }

  // A file of the name is moved aside, past the user's own "_" copy.
  WriteDeviceFile((documents_ + u"\\report.pdf").GetString(), "old");
  WriteDeviceFile((documents_ + u"\\_report.pdf").GetString(), "the user's");
  // Answers the overwrite question that the existing report.pdf brings up.
  Drv_AnswerPrompts({IDOK});
  EXPECT_EQ(Save(u"report.pdf", 100, &target, &aside), IDOK);
  EXPECT_EQ(PromptTexts(),
            std::vector<std::u16string>{u"A file with that\nname already exists.\nOverwrite?"});
  EXPECT_EQ(target, documents_ + u"\\report.pdf");
  // The first choice, _report.pdf, is taken by the user's own file, so the name gets ~1 before its
  // extension.
  EXPECT_EQ(aside, documents_ + u"\\_report~1.pdf");
  // The dialog only clears the way: the old file has moved and nothing stands under the target
  // name yet.
  EXPECT_FALSE(Exists(target.GetString()));
  EXPECT_EQ(Read(aside), "old");
  EXPECT_EQ(Read(documents_ + u"\\_report.pdf"), "the user's");
  // Accepting stores both folder and location, and here the two are the same.
  EXPECT_EQ(Shell_DownloadFolderMemory()->m_path, documents_);
  EXPECT_EQ(Shell_DownloadFolderMemory()->m_root, documents_);
}

// A folder of the file's name gives way only when it is empty; one with
// contents keeps them and the dialog stays.
TEST_F(DownloadDialogs, AFolderOfTheNameGivesWayOnlyWhenEmpty) {
  struct Case {
    const char* what;
    bool with_content;
    intptr_t result;
    std::vector<std::u16string> told;
  };
  const std::u16string ask = u"A file with that\nname already exists.\nOverwrite?";
  const Case cases[] = {
      {"empty", false, IDOK, {ask}},
      {"with a file in it",
       true,
       IDCANCEL,
       {ask, u"Cannot delete file.\nCheck that other applications are not using this file."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CString folder = documents_ + u"\\report.pdf";
    // Makes report.pdf itself a folder and leaves it empty, since the last name of the path is not
    // created.
    Shell_CreateFolderTree(folder + u"\\x");
    ASSERT_TRUE(Shell_IsDirectory(folder));
    if (c.with_content) WriteDeviceFile((folder + u"\\kept.txt").GetString(), "kept");
    Drv_AnswerPrompts({IDOK});
    CString target, aside;
    EXPECT_EQ(Save(u"report.pdf", 100, &target, &aside), c.result);
    EXPECT_EQ(PromptTexts(), c.told);
    // A folder is removed or left alone, but not moved aside, so there is no copy to give back
    // later.
    EXPECT_TRUE(aside.IsEmpty());
    if (c.with_content) {
      EXPECT_EQ(Read(folder + u"\\kept.txt"), "kept");
      EXPECT_TRUE(target.IsEmpty());
    } else {
      EXPECT_EQ(target, folder);
      EXPECT_FALSE(Exists(folder.GetString()));
    }
    // The next case needs to start without the folder or its contents.
    Shell_DeleteFolderTree(folder);
  }
}

// The dialog comes back on the location and folder it was closed on (a
// storage card too); a memory without its location root is not used.
TEST_F(DownloadDialogs, TheLastLocationAndFolderComeBack) {
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  Shell_CreateFolderTree(u"\\Card\\sub\\x");
  ASSERT_TRUE(Shell_IsDirectory(u"\\Card\\sub"));
  struct Case {
    const char* what;
    const char16_t* path;
    const char16_t* root;
    const char16_t* shown_root;  // the tree's root when the dialog opens
    const char16_t* selected;    // the selected folder, or null for the tree's own
  };
  // Both cases remember the same path and differ only in the root, so it is the missing root that
  // sends the second one back to My Documents.
  const Case cases[] = {
      {"a card folder", u"\\Card\\sub", u"\\Card", u"\\Card", u"\\Card\\sub"},
      {"no location root", u"\\Card\\sub", u"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell_DownloadFolderMemory()->m_path = c.path;
    Shell_DownloadFolderMemory()->m_root = c.root;
    CString root, selected;
    CDownloadSaveDialog* dialog = nullptr;
    // Runs inside DoModal and notes what the dialog opened with before anything is tapped. The
    // pointer is captured by reference because the dialog is made later.
    Drv_Call([&] {
      root = dialog->Tree().GetRoot();
      HTREEITEM item = dialog->Tree().GetSelectedItem();
      selected = item ? dialog->Tree().GetEntryPath(item) : CString();
      PostMessageW(dialog->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
    CString target, aside;
    CDownloadSaveDialog d(u"a.bin", &target, &aside, u"", -1);
    dialog = &d;
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(root, c.shown_root ? CString(c.shown_root) : documents_);
    if (c.selected)
      EXPECT_EQ(selected, CString(c.selected));
    else
      EXPECT_NE(selected, CString(c.path));
  }
  // Cancel kept what the dialog showed: the location root and the folder.
  EXPECT_EQ(Shell_DownloadFolderMemory()->m_root, documents_);
}

TEST_F(DownloadDialogs, ProgressEndsInTheServersBytesOrTheOldFile) {
  ASSERT_TRUE(files_.ok());
  std::string bytes(70000, '\0');
  // The i / 251 term shifts the pattern from one 256-byte block to the next: byte 0 is 0, while
  // byte 256 is 1792 + 1, which is 1 as a char. Blocks that were lost, doubled or swapped on the
  // way therefore show up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  files_.Write("report.pdf", bytes);
  sslpeer::Server server;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const CString target = documents_ + u"\\report.pdf";
  const CString aside = documents_ + u"\\_report.pdf";
  struct Case {
    const char* path;
    intptr_t result;
    const char16_t* told;
    std::string file;
  } cases[] = {
      {"/report.pdf", IDOK, nullptr, bytes},
      {"/missing.pdf", 0, u"Cannot read data.", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // This is the state an accepted save dialog leaves: the old file under its aside name and no
    // file under the target name.
    WriteDeviceFile(aside.GetString(), "old");
    DeleteFileW(target.GetString());
    StrAtom url = Str_AtomFromCStr((base + c.path).c_str());
    DownloadRequest request;
    request.url = url;
    CDownloadProgressDialog dialog(target, aside, -1, &lib_, request);
    EXPECT_EQ(dialog.DoModal(), c.result);
    // The request refers to the atom, so it is released only after the dialog has finished with
    // it.
    Str_AtomRelease(url);
    const std::vector<std::u16string> told = PromptTexts();
    if (c.told) {
      EXPECT_EQ(told, std::vector<std::u16string>{c.told});
    } else {
      EXPECT_TRUE(told.empty());
    }
    // After success the target holds the server's bytes, after the 404 the old ones moved back. In
    // both cases the aside copy has to be gone.
    EXPECT_EQ(Read(target), c.file);
    EXPECT_FALSE(Exists(aside.GetString()));
  }
}

}  // namespace

namespace {

// Writes the unnamed default value of a class key, which is where an extension names its class, a
// class its description and a command key its program.
void SetClass(const char16_t* key_path, const std::u16string& value) {
  DevKey key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path, &key, nullptr), 0u);
  // The size is in bytes and counts the terminating zero: pdffile has 7 characters, so 8 * 2 = 16
  // bytes.
  ASSERT_EQ(RegSetValueExW(key, nullptr, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                           uint32_t((value.size() + 1) * 2)),
            0u);
  RegCloseKey(key);
}

std::vector<std::u16string> Column(const CListCtrl& list, int column) {
  std::vector<std::u16string> out;
  for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(list.GetItemText(i, column).GetString());
  return out;
}

// The list of allowed extensions: only those with a program, sorted by a
// tapped column both ways; deleting the last row empties the preference.
TEST_F(DownloadDialogs, ExternalApplicationList) {
  SetClass(u".pdf", u"pdffile");
  SetClass(u"pdffile", u"PDF Document");
  SetClass(u"pdffile\\Shell\\Open\\Command", u"\\Windows\\reader.exe \"%1\"");
  SetClass(u".zip", u"zipfile");
  SetClass(u"zipfile", u"Archive");
  SetClass(u"zipfile\\Shell\\Open\\Command", u"\\Windows\\Unzip.exe %1");
  // This class has no open command, so .odd is left out of the list. The .htm class below does
  // have one and is left out as an extension the program handles itself, through m_own.
  SetClass(u".odd", u"oddfile");
  SetClass(u".htm", u"htmlfile");
  SetClass(u"htmlfile\\Shell\\Open\\Command", u"\\Windows\\other.exe %1");
  CExtAppListCtrl list;
  Shell_FillOwnExtensions(&list.m_own);
  // Each extension is followed by a colon, the last one too; AddExtension and Save keep this form.
  list.m_registered = u".zip:.pdf:.odd:.htm:";
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 240, 320),
                            nullptr, 0));
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 100), &host, 1));
  list.Init();
  EXPECT_EQ(Column(list, 0), (std::vector<std::u16string>{u".pdf", u".zip"}));
  // From the command line only the program's file name is shown, without folder, quotes or
  // arguments and in small letters, so Unzip.exe appears as unzip.exe.
  EXPECT_EQ(Column(list, 1), (std::vector<std::u16string>{u"reader.exe", u"unzip.exe"}));
  EXPECT_EQ(Column(list, 2), (std::vector<std::u16string>{u"PDF Document", u"Archive"}));
  // The first sort by a new column runs upwards, and the same column again turns it round.
  list.SortByColumn(2);
  EXPECT_EQ(Column(list, 2), (std::vector<std::u16string>{u"Archive", u"PDF Document"}));
  list.SortByColumn(2);
  EXPECT_EQ(Column(list, 2), (std::vector<std::u16string>{u"PDF Document", u"Archive"}));

  list.DeleteSelected();  // nothing selected
  EXPECT_EQ(PromptTexts(), std::vector<std::u16string>{u"Select the item to delete."});
  list.Save();
  // Save writes the rows that are listed, so the two extensions that were left out are gone from
  // the preference.
  EXPECT_EQ(list.m_registered, u".pdf:.zip:");
  // One answer per round: Cancel keeps both rows, then each OK removes the one at the top.
  Drv_AnswerPrompts({IDCANCEL, IDOK, IDOK});
  for (int round = 0; round < 3; ++round) {
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.DeleteSelected();
  }
  EXPECT_EQ(list.GetItemCount(), 0);
  // Deleting changes the preference by itself, with no Save in between.
  EXPECT_EQ(list.m_registered, u"");
  // Without its leading dot the text is ignored, so the preference below holds just the second
  // one.
  list.AddExtension(u"zip");  // not an extension
  list.AddExtension(u".zip");
  EXPECT_EQ(list.m_registered, u".zip:");
  EXPECT_EQ(Column(list, 0), std::vector<std::u16string>{u".zip"});
  // The list is a child of the host window, so it goes first.
  list.DestroyWindow();
  host.DestroyWindow();
}

}  // namespace

namespace {

// Logs "METHOD path body" per request and answers with the body reversed.
const char kFormPeer[] = R"(
import socket, sys, threading
log = sys.argv[2]
def serve(c):
    data = b""
    while b"\r\n\r\n" not in data:
        more = c.recv(65536)
        if not more:
            return c.close()
        data += more
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        body += c.recv(65536)
    method, path = lines[0].split(b" ")[:2]
    with open(log, "ab") as f:
        f.write(method + b" " + path + b" " + body + b"\n")
    reply = body[::-1]
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(reply)).encode() +
              b"\r\nConnection: close\r\n\r\n" + reply)
    c.close()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

// A form's answer is fetched again only after Yes to the resend question;
// No sends nothing and gives the old file back.
TEST_F(DownloadDialogs, AFormIsSentAgainOnlyAfterYes) {
  ASSERT_TRUE(files_.ok());
  files_.Write("peer.py", kFormPeer);
  const std::string log = files_.folder() + "/requests.log";
  sslpeer::Server server;
  // The script takes the port as its first argument and the log file as its second; the server
  // helper puts the port in place of {port}.
  ASSERT_TRUE(server.Start({"python3", files_.folder() + "/peer.py", "{port}", log}));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/form";
  const CString target = documents_ + u"\\answer.txt";
  const CString aside = documents_ + u"\\_answer.txt";
  const std::string body = "a=1&b=2";
  StrAtom u = Str_AtomFromCStr(url.c_str());
  DownloadRequest request;
  request.url = u;
  request.method = HTTP_METHOD_POST;
  // The request holds a pointer and a length but no copy, so body must last until the second
  // dialog is done.
  request.body = body.data();
  request.body_length = int32_t(body.size());
  // No has to come first. The log is only appended to and not emptied between rounds, so after Yes
  // it could no longer show that No sent nothing.
  for (int yes : {0, 1}) {
    SCOPED_TRACE(yes);
    WriteDeviceFile(aside.GetString(), "old");
    Drv_AnswerPrompts({yes ? IDYES : IDNO});
    CDownloadProgressDialog dialog(target, aside, -1, &lib_, request);
    EXPECT_EQ(dialog.DoModal(), yes ? IDOK : 0);
    const std::vector<std::u16string> told = PromptTexts();
    ASSERT_EQ(told.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the sentence.
    EXPECT_EQ(told[0].rfind(u"You need to resend data to save the file.", 0), 0u);
    // The 7 is the length of a=1&b=2.
    EXPECT_NE(told[0].find(u"PostData : 7 bytes"), std::u16string::npos);
    EXPECT_EQ(Read(target), yes ? "2=b&1=a" : "old");
    EXPECT_FALSE(Exists(aside.GetString()));
    std::ifstream in(log, std::ios::binary);
    // In the No round the log does not exist and reads as empty. In the Yes round it holds a
    // single line, so the form went out exactly once.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              yes ? "POST /form a=1&b=2\n" : "");
    // The No round has put the old file back under the target name; the next dialog should again
    // start with just the aside copy.
    DeleteFileW(target.GetString());
  }
  Str_AtomRelease(u);
}

}  // namespace
