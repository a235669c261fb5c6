// End to end on the headless screen with a storage card on the device: a
// form's file input browses with the file chooser and sends the chosen
// file's bytes to a recording server; "Image" in a page image's context
// menu saves the image, byte for byte as served, into a folder made with
// "New Folder"; the local files page opens a local page in the view; and
// the file dialogs at 240x320 and 480x640, upright and turned, match their
// golden screens.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/ui/driver.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "port/ui/native_control.h"
#include "shell/browser_window.h"
#include "shell/dialogs/bookmarks.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/dialogs/page_memos.h"
#include "shell/dialogs/url_shortcut.h"
#include "shell/file_dialog_hooks.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

// Serves the folder's files; a POST's body goes to the file named second,
// and the answer is a short page.
constexpr const char* kRecordingServer = R"(
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(sys.argv[2], "ab") as log:
            log.write(body)
        page = b"<html><body>thanks</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[3])),
    functools.partial(Handler, directory=sys.argv[1])).serve_forever()
)";

constexpr const char* kUploadPage =
    "<html><body style='margin:0'>"
    "<form action='sent' method='post' enctype='multipart/form-data'>"
    "<p><input type='file' name='doc' size='8'></p>"
    "<p><input type='submit' name='go' value='Send'></p>"
    "</form></body></html>\n";

constexpr const char* kImagePage =
    "<html><body style='margin:0'><img src='pic.gif' width='60' height='40'></body></html>\n";

// A 2x2 GIF, every byte of which the saved file must hold.
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02,
                              0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,
                              0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02,
                              0x00, 0x00, 0x02, 0x02, 0x44, 0x54, 0x00, 0x3B};

const char kUploadBytes[] = "card file \x01\x02\x03 bytes";

// The dialog on screen, as its object: the active window, or the window
// that holds the focus.
template <class T>
T* ShownDialog() {
  for (HWND w : {GetActiveWindow(), GetForegroundWindow()}) {
    if (T* found = dynamic_cast<T*>(CWnd::FromHandlePermanent(w))) return found;
  }
  for (HWND w = GetFocus(); w; w = GetParent(w)) {
    if (T* found = dynamic_cast<T*>(CWnd::FromHandlePermanent(w))) return found;
  }
  return nullptr;
}

// A collections sheet holding the local files page alone.
class LocalFilesSheet : public CBrowserPropertySheet {
 public:
  LocalFilesSheet() : CBrowserPropertySheet(u"") { AddPage(&page_); }
  CLocalFilesPage page_;
};

class FileDialogsPage : public shelltest::WithServer<PageProgram> {
 protected:
  // The program with a storage card, the pages and the recording server.
  void Serve() {
    Start();
    ASSERT_NE(CFileIconList::Shared(), nullptr) << "made at start-up";
    ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    files_.Write("upload.html", kUploadPage);
    files_.Write("image.html", kImagePage);
    files_.Write("pic.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
    log_ = files_.folder() + "/posted.bin";
    const std::string script = files_.Write("recording_server.py", kRecordingServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), log_, "{port}"}))
        << "the python3 recording server did not start";
    Listen();
    core_->RelayoutViews(0);
  }
  void Load(const std::string& name) {
    const std::string page = Url(name);
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page).c_str())), 1);
    ASSERT_TRUE(RunUntil([&] { return Shown() == page && Built(); }));
  }
  std::string Shown() const {
    StrAtom shown = View() && Top() ? Frm_GetDocumentUrl(Top()) : nullptr;
    return shown ? Str_AtomText(shown) : "";
  }
  bool Built() const {
    return Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
  }
  // The native control of the page's form control of that name, or null.
  void* Native(const char* name) {
    FormStore* store = Form_PageStore(&Top()->page);
    if (!store) return nullptr;
    for (CellRef f = Coll_TreeLinks(store->tree, store->root)->first_child; f != 0;
         f = Coll_TreeLinks(store->tree, f)->next) {
      for (CellRef c = Form_NextControl(store, 0, f); c != 0; c = Form_NextControl(store, c, f)) {
        const FormControlRecord* r = Form_Control(store, c);
        if (!r->name || Str_BufLength(r->name) != int32_t(strlen(name))) continue;
        const bool same = memcmp(Mem_LockBuffer(r->name), name, strlen(name)) == 0;
        Mem_UnlockBuffer(r->name);
        if (same && r->native) return reinterpret_cast<void*>(r->native);
      }
    }
    return nullptr;
  }
  HWND ControlWindow(const char* name) { return Port_NativeControlWindow(Native(name)); }
  std::string Posted() {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  HWND PageWindow() const {
    CBrowserWindow* w = frame_->GetActiveBrowserWindow();
    return w ? w->m_frameView.window : nullptr;
  }

  std::string log_;
};

// The browse button at the control's right end opens the chooser on the
// card; its OK puts the file's whole path into the field, whether the file
// was double-tapped, only tapped, or named by a bare name typed while the
// card's folder is shown; sending carries the file's bytes and its name.
TEST_F(FileDialogsPage, FileInputBrowsesAndSendsTheFile) {
  Serve();
  DevHandle h = CreateFileW(u"\\Card\\upload.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint32_t done = 0;
  WriteFile(h, kUploadBytes, sizeof kUploadBytes - 1, &done);
  CloseHandle(h);
  enum class How { kDoubleTapped, kTapped, kTyped };
  const struct {
    const char* what;
    How how;
  } cases[] = {
      {"double-tapped", How::kDoubleTapped}, {"tapped", How::kTapped}, {"typed", How::kTyped}};
  auto sent = [&] {
    size_t n = 0;
    const std::string posted = Posted();
    for (size_t at = posted.find(kUploadBytes); at != std::string::npos;
         at = posted.find(kUploadBytes, at + 1))
      ++n;
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load("upload.html");
    ASSERT_TRUE(RunUntil([&] { return ControlWindow("go") != nullptr; }));
    HWND field = ControlWindow("doc");
    ASSERT_NE(field, nullptr);
    RECT r = {};
    GetWindowRect(field, &r);
    Drv_Tap(r.right - 4, (r.top + r.bottom) / 2);
    bool chose = false;
    Drv_Call([&] {
      auto* chooser = ShownDialog<CFileChooserDialog>();
      ASSERT_NE(chooser, nullptr) << "no file chooser";
      CFilePane& pane = chooser->Pane();
      pane.m_location.SetCurSel(pane.m_location.FindStringExact(-1, u"Card"));
      chooser->OnLocationChanged();
      HTREEITEM root = pane.m_tree.GetRootItem();
      ASSERT_NE(root, nullptr);
      pane.m_tree.Expand(root, TVE_EXPAND);
      HTREEITEM file = pane.m_tree.GetChildItem(root);
      ASSERT_NE(file, nullptr);
      pane.m_tree.SelectItem(c.how == How::kTyped ? root : file);
      HWND name = GetDlgItem(chooser->m_hWnd, IDC_CHOOSER_NAME);
      SetWindowTextW(name, c.how == How::kTyped ? u"upload.txt" : u"");
      if (c.how == How::kDoubleTapped) {
        LRESULT handled = 0;
        chooser->OnTreeDoubleTap(nullptr, &handled);
      }
      chose = true;
      PostMessageW(chooser->m_hWnd, WM_COMMAND, IDOK, 0);
    });
    Drv_Settle();
    ASSERT_TRUE(chose);
    char16_t text[260] = {};
    GetWindowTextW(Port_FileControlField(Native("doc")), text, 260);
    EXPECT_EQ(std::u16string(text), u"\\Card\\upload.txt");

    // Sending: the body carries the file's bytes.
    const size_t before = sent();
    HWND go = ControlWindow("go");
    ASSERT_NE(go, nullptr);
    GetWindowRect(go, &r);
    Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drv_RunUntilIdle();
    EXPECT_TRUE(RunUntil([&] { return sent() == before + 1; })) << Posted();
  }
  EXPECT_NE(Posted().find("filename=\"upload.txt\""), std::string::npos) << Posted();
}

TEST_F(FileDialogsPage, ImageIsSavedIntoANewFolder) {
  Serve();
  Load("image.html");
  ASSERT_TRUE(RunUntil([&] { return Built(); }));
  RECT page = {};
  GetWindowRect(PageWindow(), &page);
  // Hold the pen on the image; Save, then Image.
  Drv_PenDown(page.left + 20, page.top + 20);
  Drv_Wait(600);
  Drv_PenUp(page.left + 20, page.top + 20);
  Drv_Wait(100);
  // From the bottom: View, then Save.
  Drv_Key(VK_UP);
  Drv_Key(VK_UP);
  Drv_Key(VK_RIGHT);
  Drv_Key(VK_DOWN);
  Drv_Key(VK_RETURN);
  bool saved_dialog = false;
  Drv_Call([&] {
    auto* dialog = ShownDialog<CSaveImageDialog>();
    ASSERT_NE(dialog, nullptr) << "no save-image dialog";
    saved_dialog = true;
    CString name;
    dialog->GetDlgItemText(IDC_ITEM_NAME, name);
    EXPECT_EQ(name.Str(), u"pic");
    dialog->OnNewFolder();  // answered by the next call
    HTREEITEM made = dialog->Tree().GetSelectedItem();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dialog->Tree().GetEntryPath(made).Str(), u"\\My Documents\\kept");
    PostMessageW(dialog->m_hWnd, WM_COMMAND, IDOK, 0);
  });
  Drv_Call([] {
    auto* name_dialog = ShownDialog<CItemNameDialog>();
    ASSERT_NE(name_dialog, nullptr) << "no name dialog";
    name_dialog->SetDlgItemText(IDC_ITEM_NAME, u"kept");
    PostMessageW(name_dialog->m_hWnd, WM_COMMAND, IDOK, 0);
  });
  Drv_Settle();
  Drv_RunUntilIdle();
  EXPECT_TRUE(saved_dialog);
  EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\kept\\pic.gif"),
            std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
}

TEST_F(FileDialogsPage, LocalFilesPageOpensALocalPage) {
  Serve();
  ASSERT_EQ(CreateDirectoryW(u"\\Card\\docs"), 1);
  DevHandle h = CreateFileW(u"\\Card\\docs\\local.htm", GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char page[] = "<html><title>local</title><body>on the card</body></html>";
  uint32_t done = 0;
  WriteFile(h, page, sizeof page - 1, &done);
  CloseHandle(h);
  Shell_SetOpenedFromCollection(0);
  Drv_Call([] {
    auto* sheet = ShownDialog<LocalFilesSheet>();
    ASSERT_NE(sheet, nullptr) << "no sheet";
    CFilePane& pane = sheet->page_.Pane();
    pane.m_location.SetCurSel(pane.m_location.FindStringExact(-1, u"Card"));
    sheet->page_.OnLocationChanged();
    pane.m_type.SetCurSel(pane.m_type.FindStringExact(-1, u"*.htm"));
    sheet->page_.OnTypeChanged();
    ASSERT_EQ(pane.m_tree.ExpandPath(u"\\Card\\docs\\local.htm"), 1);
    HTREEITEM docs = pane.m_tree.FindPath(u"\\Card\\docs");
    ASSERT_NE(docs, nullptr);
    HTREEITEM file = pane.m_tree.GetChildItem(docs);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(pane.m_tree.GetItemText(file).Str(), u"local");
    pane.m_tree.SelectItem(file);
    LRESULT handled = 0;
    sheet->page_.OnTreeDoubleTap(nullptr, &handled);
  });
  LocalFilesSheet sheet;
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(Shell_GetOpenedFromCollection(), 1);
  ASSERT_TRUE(RunUntil([&] { return Shown().find("local.htm") != std::string::npos && Built(); }))
      << Shown();
  EXPECT_EQ(Shown().rfind("file:", 0), 0u) << Shown();
  EXPECT_EQ(Shell_LocalFilesMemory()->location.Str(), u"\\Card");
  EXPECT_EQ(Shell_LocalFilesMemory()->type.Str(), u"*.htm");
}

// Queues the check of a naming dialog once it is up: the soft-key bar is
// there and the dialog's own OK and Cancel are hidden; then Cancel.
template <class T>
void CancelAfterCheckingSoftKeys() {
  Drv_Call([] {
    Drv_RunUntilIdle();
    auto* dialog = ShownDialog<T>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->MenuBar(), nullptr);
    EXPECT_FALSE(dialog->GetDlgItem(IDOK)->IsWindowVisible());
    EXPECT_FALSE(dialog->GetDlgItem(IDCANCEL)->IsWindowVisible());
    PostMessageW(dialog->m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
}

// The page memo name dialog takes the soft keys, as the other naming
// dialogs do: its own OK and Cancel hide while the bar shows, and the bar
// goes with the dialog.
TEST_F(FileDialogsPage, PageMemoNameDialogTakesTheSoftKeys) {
  Start();
  CancelAfterCheckingSoftKeys<CPagememoNameDialog>();
  CPagememoNameDialog dialog(u"\\My Documents\\memo.mht", 1);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.MenuBar(), nullptr);
}

// The bookmark name dialog takes the soft keys in both its modes, and the
// bar goes with the dialog.
TEST_F(FileDialogsPage, BookmarkNameDialogTakesTheSoftKeys) {
  Start();
  const CString favorites = Shell_GetFavoritesPath();
  ASSERT_FALSE(favorites.IsEmpty());
  Shell_CreateFolderTree(favorites + u"\\x");
  ASSERT_TRUE(Shell_IsDirectory(favorites));
  ASSERT_EQ(Shell_WriteUrlShortcut(favorites + u"\\kept.url", CString(u"http://a.test/")), 1);
  struct Case {
    const char* what;
    bool edit;
  };
  const Case cases[] = {{"add", false}, {"edit", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CancelAfterCheckingSoftKeys<CBookmarkNameDialog>();
    std::unique_ptr<CBookmarkNameDialog> dialog =
        c.edit
            ? std::make_unique<CBookmarkNameDialog>(favorites + u"\\kept.url")
            : std::make_unique<CBookmarkNameDialog>(
                  favorites, CString(u"t"), CString(u"http://a.test/"), CString(u"http://a.test/"));
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    EXPECT_EQ(dialog->MenuBar(), nullptr);
  }
}

// ---- Golden screens ----

struct Screen {
  int32_t width, height;
  const char* name;
};

class FileDialogScreens : public FileDialogsPage, public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    width_ = GetParam().width;
    height_ = GetParam().height;
    FileDialogsPage::SetUp();
  }
  std::string Golden(const char* dialog) const {
    return std::string(dialog) + "_" + GetParam().name;
  }
};

TEST_P(FileDialogScreens, DialogsMatchTheirGoldens) {
  Start();
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\My Documents\\pages"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\My Documents\\pictures"), 1);
  for (const char16_t* file :
       {u"\\My Documents\\pages\\index.html", u"\\My Documents\\notes.txt"}) {
    DevHandle h = CreateFileW(file, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  *Shell_FileChooserMemory() = {};
  *Shell_LocalFilesMemory() = {};
  *Shell_SaveImageMemory() = {};
  Drv_RunUntilIdle();
  auto shoot = [this](const char* dialog) {
    Drv_Call([this, dialog] {
      Drv_RunUntilIdle();
      shelltest::ExpectScreenMatches(Golden(dialog));
      auto* dialog = ShownDialog<CDialog>();
      ASSERT_NE(dialog, nullptr);
      PostMessageW(dialog->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
  };
  shoot("file_chooser");
  {
    CFileChooserDialog chooser(u"", nullptr);
    chooser.DoModal();
  }
  shoot("folder_chooser");
  {
    CFolderChooserDialog chooser(u"\\My Documents\\pages", u"\\", 1);
    chooser.DoModal();
  }
  shoot("item_name");
  {
    CItemNameDialog name(u"\\My Documents\\pages", 1, 0);
    name.DoModal();
  }
  shoot("save_image");
  {
    CSaveImageDialog save;
    save.DoModal();
  }
  Drv_Call([this] {
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches(Golden("local_files"));
    auto* sheet = ShownDialog<LocalFilesSheet>();
    ASSERT_NE(sheet, nullptr);
    sheet->page_.OnCancel();
  });
  {
    LocalFilesSheet sheet;
    sheet.DoModal();
  }
  Drv_Settle();
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileDialogScreens,
                         ::testing::Values(Screen{240, 320, "240x320"}, Screen{320, 240, "320x240"},
                                           Screen{480, 640, "480x640"},
                                           Screen{640, 480, "640x480"}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::string("s") + info.param.name;
                         });

}  // namespace
