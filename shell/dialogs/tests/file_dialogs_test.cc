// The folder tree, the name dialog, the choosers, the local files page's
// arrangements, the save-image dialog and the wait popups on a headless
// screen and a fresh device root; dialogs are answered by calls queued
// before they run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/tests/loopback_peer.h"
#include "device/files.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/dialogs/folder_tree.h"

namespace {

// Gives each test a 240x320 screen, the dialogs' templates and bitmaps, and an empty folder \w.
// Modal dialogs block in DoModal, so a test queues its answer with Drv_Call (through QueueName,
// QueueButton or QueueChooseFolder) before it opens the dialog, and reads the boxes shown through
// PromptTexts afterwards.
class FileDialogs : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    int32_t templates = 0, bitmaps = 0;
    const AfxDialogTemplate* t = Shell_FileDialogTemplates(&templates);
    const AfxBitmapResource* b = Shell_FileDialogBitmaps(&bitmaps);
    // The set is a member because its address is handed over; it has to stay alive until TearDown
    // passes null.
    resources_ = {u"files.exe", nullptr, 0, t, templates, nullptr, 0, b, bitmaps};
    Afx_SetProgramResources(&resources_);
    // Made once the bitmaps are set. The three remembered states reset after it are shared by the
    // whole process, so without the reset one test's folder or type would show up in the next.
    icons_ = std::make_unique<CFileIconList>();
    *Shell_FileChooserMemory() = {};
    *Shell_LocalFilesMemory() = {};
    *Shell_SaveImageMemory() = {};
    ASSERT_EQ(CreateDirectoryW(u"\\w"), 1);
  }
  // Takes things down against the order of SetUp: windows and icons go while the resources and the
  // screen are still there, and the device root goes last.
  void TearDown() override {
    Shell_SetFileDialogHost(nullptr);
    host_.reset();
    tree_.reset();
    icons_.reset();
    Afx_SetProgramResources(nullptr);
    Drv_Stop();
    DeviceRootTest::TearDown();
  }

  // A tree in a modeless dialog, rooted and filtered.
  CDirTreeCtrl& MakeTree(const char16_t* root, const char16_t* filter,
                         std::unique_ptr<CDirTreeCtrl> tree = nullptr) {
    // A second call in the same test replaces both the dialog and the tree, so a reference
    // returned earlier must not be used after it.
    host_ = std::make_unique<CDialog>();
    EXPECT_TRUE(host_->Create(IDD_FOLDER_CHOOSER, nullptr));
    tree_ = tree ? std::move(tree) : std::make_unique<CDirTreeCtrl>();
    EXPECT_TRUE(tree_->SubclassDlgItem(IDC_FOLDER_TREE, host_.get()));
    // The filter is set before the root is filled and expanded, so that the entries read are those
    // it lets through.
    tree_->SetFilter(filter);
    tree_->SetRoot(root);
    tree_->Expand(tree_->GetRootItem(), TVE_EXPAND);
    return *tree_;
  }
  // Gives the texts of the direct children in the tree's own order; the comparisons in the tests
  // depend on that order too.
  static std::vector<std::u16string> Children(CDirTreeCtrl& tree, HTREEITEM item) {
    std::vector<std::u16string> out;
    for (HTREEITEM k = tree.GetChildItem(item); k; k = tree.GetNextSiblingItem(k))
      out.push_back(tree.GetItemText(k).Str());
    return out;
  }
  static int HasButton(CDirTreeCtrl& tree, HTREEITEM item) {
    TVITEMW state = {};
    state.mask = TVIF_CHILDREN;
    state.hItem = item;
    // Only the members named in the mask are asked for; the answer is written back into state.
    tree.SendMessage(TVM_GETITEMW, 0, LPARAM(&state));
    return state.cChildren;
  }
  // The dialog on screen (the focus's top window).
  static HWND Dialog() {
    // Looked up when a queued call runs, not when it is queued, since the dialog does not exist
    // yet at that time.
    HWND w = GetActiveWindow();
    return w ? w : GetForegroundWindow();
  }
  // Queues typing a name into the dialog on screen and pressing OK.
  static void QueueName(const std::u16string& name, UINT box = IDC_ITEM_NAME) {
    // The name is captured by value because the call runs later, inside DoModal. OK is posted
    // rather than sent, so the call has returned before the dialog handles it.
    Drv_Call([name, box] {
      SetWindowTextW(GetDlgItem(Dialog(), int32_t(box)), name.c_str());
      PostMessageW(Dialog(), WM_COMMAND, IDOK, 0);
    });
  }
  static void QueueButton(UINT id) {
    Drv_Call([id] { PostMessageW(Dialog(), WM_COMMAND, id, 0); });
  }
  // The texts of the boxes shown since the last call.
  std::vector<std::u16string> PromptTexts() {
    // Drv_Prompts keeps a growing list, and seen_ marks how far it has been read. Tests also call
    // this and drop the result, so that boxes from earlier steps are not counted in the next
    // check.
    std::vector<std::u16string> out;
    const std::vector<DrvPrompt>& all = Drv_Prompts();
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(all[i].text);
    seen_ = all.size();
    return out;
  }
  size_t seen_ = 0;  // prompts looked at

 public:
  // Public because the checks in the name dialog's table are lambdas that reach it through a
  // FileDialogs pointer, which protected access would refuse. A file that cannot be opened reads
  // as an empty string.
  std::string ReadHost(const std::u16string& device_path) {
    std::string out;
    if (FILE* f = fopen(HostPath(device_path).c_str(), "rb")) {
      char buffer[256];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
      fclose(f);
    }
    return out;
  }

 protected:
  AfxResourceSet resources_{};
  std::unique_ptr<CFileIconList> icons_;
  // The tree is attached to a control of this dialog, so the two are made and dropped together.
  std::unique_ptr<CDialog> host_;
  std::unique_ptr<CDirTreeCtrl> tree_;
};

// ---- Names ----

TEST_F(FileDialogs, NamesAreCheckedWithoutOuterBlanks) {
  struct Case {
    const char16_t* name;
    ShellNameCheck dots_refused, dots_allowed;
  };
  // Outer blanks are left out before the dots are judged, so " .." is refused like "..". An inner
  // blank counts: ". ." is an ordinary name. Blanks alone are an empty name, whatever the second
  // argument says.
  const Case cases[] = {
      {u"..", SHELL_NAME_DOTS, SHELL_NAME_OK},      {u" ..", SHELL_NAME_DOTS, SHELL_NAME_OK},
      {u".\t", SHELL_NAME_DOTS, SHELL_NAME_OK},     {u". .", SHELL_NAME_OK, SHELL_NAME_OK},
      {u"   ", SHELL_NAME_EMPTY, SHELL_NAME_EMPTY}, {u"", SHELL_NAME_EMPTY, SHELL_NAME_EMPTY},
      {u" a b ", SHELL_NAME_OK, SHELL_NAME_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_CheckItemName(c.name, 1), c.dots_refused) << Dev_Utf16ToUtf8(c.name);
    EXPECT_EQ(Shell_CheckItemName(c.name, 0), c.dots_allowed) << Dev_Utf16ToUtf8(c.name);
  }
  for (char16_t c : std::u16string(u"\\/:*?\"<>|")) {
    // The character stands between two letters, so it is judged as part of the name and not as an
    // outer blank.
    EXPECT_EQ(Shell_CheckItemName(CString(u"a") + c + u"b", 1), SHELL_NAME_FORBIDDEN) << char(c);
  }
  EXPECT_EQ(std::u16string(kShellForbiddenName),
            u"A name cannot contain\nany of the following\ncharacters:\n\\ / : * ? \" < > | ");
}

// The name dialog's changes, each from a fresh folder.
TEST_F(FileDialogs, NameDialogMakesTheChange) {
  // Mode 0 makes a folder inside path and mode 1 renames path itself; keep 1 gives the typed name
  // the old extension. A null result_path is not compared, as the dialog then ends with IDCANCEL.
  struct Case {
    const char* what;
    int mode, keep;
    const char16_t* path;
    const char16_t* typed;
    std::vector<int32_t> answers;  // to the questions asked
    intptr_t result;
    const char16_t* result_path;        // after IDOK
    std::vector<std::u16string> asked;  // texts of the boxes shown
    std::function<void(FileDialogs*)> check;
  };
  const std::u16string exists = u"An item with that\nname already exists.\nOverwrite?";
  const Case cases[] = {
      {"new folder",
       0,
       0,
       u"\\w",
       u"Docs",
       {},
       IDOK,
       u"\\w\\Docs",
       {},
       [](FileDialogs*) { EXPECT_TRUE(Shell_IsDirectory(u"\\w\\Docs")); }},
      {"new folder kept as typed",
       0,
       0,
       u"\\w",
       u" . . ",
       {},
       IDOK,
       u"\\w\\ . . ",
       {},
       [](FileDialogs*) { EXPECT_TRUE(Shell_IsDirectory(u"\\w\\ . . ")); }},
      {"new folder over a file, confirmed",
       0,
       0,
       u"\\w",
       u"x",
       {IDOK},
       IDOK,
       u"\\w\\x",
       {exists},
       [](FileDialogs*) { EXPECT_TRUE(Shell_IsDirectory(u"\\w\\x")); }},
      {"new folder over a file, declined",
       0,
       0,
       u"\\w",
       u"x",
       {IDCANCEL},
       IDCANCEL,
       nullptr,
       {exists},
       [](FileDialogs* t) { EXPECT_EQ(t->ReadHost(u"\\w\\x"), "file x"); }},
      {"keep-extension rename",
       1,
       1,
       u"\\w\\old.mht",
       u"new",
       {},
       IDOK,
       u"\\w\\new",
       {},
       [](FileDialogs* t) {
         // The file got its extension back (old.mht with "new" typed becomes new.mht), while the
         // path the dialog reports is \w\new without it.
         EXPECT_EQ(t->ReadHost(u"\\w\\new.mht"), "memo");
         EXPECT_FALSE(Exists(u"\\w\\old.mht"));
       }},
      {"rename in other capitals stays",
       1,
       0,
       u"\\w\\sub",
       u"SUB",
       {},
       IDCANCEL,
       nullptr,
       {},
       [](FileDialogs*) { EXPECT_TRUE(Shell_IsDirectory(u"\\w\\sub")); }},
      {"dots refused", 1, 0, u"\\w\\sub", u" ..", {}, IDCANCEL, nullptr, {kShellInvalidName}, {}},
      {"blanks refused", 0, 0, u"\\w", u"   ", {}, IDCANCEL, nullptr, {kShellEnterName}, {}},
      {"rename onto a folder replaces it after the move",
       1,
       0,
       u"\\w\\sub",
       u"other",
       {IDOK},
       IDOK,
       u"\\w\\other",
       {exists},
       [](FileDialogs* t) {
         // The folder now called other is the former sub: it holds inner.txt, and the replaced
         // folder's kept.txt went with that folder.
         EXPECT_EQ(t->ReadHost(u"\\w\\other\\inner.txt"), "inner");
         EXPECT_FALSE(Exists(u"\\w\\other\\kept.txt"));
         EXPECT_FALSE(Exists(u"\\w\\sub"));
         // Four entries were set up: sub, other, x and old.mht. The rename leaves other, x and
         // old.mht; a replaced folder still parked under another name would make it 4.
         EXPECT_EQ(Shell_CountFolderEntries(u"\\w"), 3) << "nothing left aside";
       }},
      {"a failed rename puts the replaced item back",
       1,
       0,
       u"\\w\\gone",
       u"x",
       {IDOK},
       IDCANCEL,
       nullptr,
       {exists, u"Cannot rename the item."},
       [](FileDialogs* t) { EXPECT_EQ(t->ReadHost(u"\\w\\x"), "file x"); }},
  };
  // The last case renames \w\gone, which the setup below does not make: the move fails after the
  // user has agreed to overwrite x, and x must come back with its content.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases delete or replace entries, so the folder is built anew for each one.
    Shell_DeleteFolderTree(u"\\w");
    ASSERT_EQ(CreateDirectoryW(u"\\w"), 1);
    ASSERT_EQ(CreateDirectoryW(u"\\w\\sub"), 1);
    ASSERT_EQ(CreateDirectoryW(u"\\w\\other"), 1);
    WriteDeviceFile(u"\\w\\sub\\inner.txt", "inner");
    WriteDeviceFile(u"\\w\\other\\kept.txt", "kept");
    WriteDeviceFile(u"\\w\\x", "file x");
    WriteDeviceFile(u"\\w\\old.mht", "memo");
    // Drops the boxes of the case before, so that the comparison below sees only this one's.
    PromptTexts();
    Drv_AnswerPrompts(c.answers);
    // Has to be queued before DoModal, which does not return until the dialog is answered.
    QueueName(c.typed);
    CItemNameDialog dialog(c.path, c.mode, c.keep);
    const intptr_t result = dialog.DoModal();
    EXPECT_EQ(result, c.result);
    if (c.result_path) {
      EXPECT_EQ(dialog.ResultPath().Str(), std::u16string(c.result_path));
    }
    std::vector<std::u16string> asked(c.asked.begin(), c.asked.end());
    EXPECT_EQ(PromptTexts(), asked);
    if (c.check) c.check(this);
    // Clears answers that were not used, so that they cannot answer a box of the next case.
    Drv_AnswerPrompts({});
  }
}

// ---- The tree ----

TEST_F(FileDialogs, TreeShowsFoldersAndFilesOfTheFilter) {
  // The names are picked to collide: a.htm is a folder that looks like a page, files holds no
  // folder, and dup stands beside a file dup.x.
  ASSERT_EQ(CreateDirectoryW(u"\\w\\files"), 1);
  WriteDeviceFile(u"\\w\\files\\one.txt", "1");
  ASSERT_EQ(CreateDirectoryW(u"\\w\\a.htm"), 1);
  WriteDeviceFile(u"\\w\\index.htm", "<p>");
  WriteDeviceFile(u"\\w\\note.txt", "n");
  ASSERT_EQ(CreateDirectoryW(u"\\w\\dup"), 1);
  WriteDeviceFile(u"\\w\\dup.x", "d");

  {  // Folders only: a folder of files only loses its expand button once read.
    CDirTreeCtrl& tree = MakeTree(u"\\w", nullptr);
    HTREEITEM root = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(root).Str(), u"\\w");
    EXPECT_EQ(Children(tree, root), (std::vector<std::u16string>{u"a.htm", u"dup", u"files"}));
    HTREEITEM files = tree.FindPath(u"\\w\\files");
    ASSERT_NE(files, nullptr);
    // The folder does hold one.txt, but with no filter files are not shown, so there is nothing to
    // expand.
    EXPECT_EQ(HasButton(tree, files), 0) << "nothing to show inside";
    EXPECT_EQ(HasButton(tree, tree.FindPath(u"\\w\\dup")), 0);
  }
  {  // One type: shown without its extension, the path has it again.
    CDirTreeCtrl& tree = MakeTree(u"\\w", u"*.htm");
    HTREEITEM root = tree.GetRootItem();
    EXPECT_EQ(Children(tree, root),
              (std::vector<std::u16string>{u"a.htm", u"dup", u"files", u"index"}));
    HTREEITEM index = nullptr;
    // Searched by the shown text, which proves that the extension is hidden; the path is checked
    // from the entry found.
    for (HTREEITEM k = tree.GetChildItem(root); k; k = tree.GetNextSiblingItem(k))
      if (tree.GetItemText(k) == u"index") index = k;
    ASSERT_NE(index, nullptr);
    EXPECT_FALSE(tree.IsFolderEntry(index));
    EXPECT_EQ(tree.GetEntryPath(index).Str(), u"\\w\\index.htm");
    // Only files lose their extension: the folder a.htm matches the filter by name, yet keeps its
    // full name in the list and in its path.
    EXPECT_EQ(tree.GetEntryPath(tree.FindPath(u"\\w\\a.htm")).Str(), u"\\w\\a.htm");
    EXPECT_EQ(tree.ExpandPath(u"\\w\\index.htm"), 1) << "a file's path finds its entry";
  }
  {  // All files: a file beside a folder of its name is shown once.
    WriteDeviceFile(u"\\w\\files\\dup", "same name");
    CDirTreeCtrl& tree = MakeTree(u"\\w\\files", u"*.*");
    // Two entries: one.txt and the file dup just written.
    EXPECT_EQ(tree.GetRootItem() ? Children(tree, tree.GetRootItem()).size() : 0u, 2u);
    // This call destroys the tree made just above, so that reference ends here. Folders and files
    // come in one order by name, with dup.x between the folders dup and files.
    CDirTreeCtrl& all = MakeTree(u"\\w", u"*.*");
    EXPECT_EQ(Children(all, all.GetRootItem()),
              (std::vector<std::u16string>{u"a.htm", u"dup", u"dup.x", u"files", u"index.htm",
                                           u"note.txt"}));
  }
  {                                  // The device root: a single separator.
    CreateDirectoryW(u"\\Windows");  // there on a fresh device
    ASSERT_TRUE(Shell_IsDirectory(u"\\Windows"));
    CDirTreeCtrl& tree = MakeTree(u"\\", nullptr);
    HTREEITEM windows = tree.FindPath(u"\\Windows");
    ASSERT_NE(windows, nullptr);
    // The root already ends in a separator, so joining "\" and "Windows" must not give a second
    // one.
    EXPECT_EQ(tree.GetEntryPath(windows).Str(), u"\\Windows");
    EXPECT_EQ(tree.FindPath(u"\\Nowhere"), nullptr);
    // A path whose middle part is missing gives null as well, not the nearest entry that exists.
    EXPECT_EQ(tree.FindPath(u"\\w\\nowhere\\deeper"), nullptr);
    // Every entry has an image of the shared list; the root its own picture.
    TVITEMW item = {};
    item.mask = TVIF_IMAGE;
    item.hItem = tree.GetRootItem();
    tree.SendMessage(TVM_GETITEMW, 0, LPARAM(&item));
    EXPECT_EQ(item.iImage, 0) << "the root's picture comes first";
    item.hItem = windows;
    tree.SendMessage(TVM_GETITEMW, 0, LPARAM(&item));
    EXPECT_GT(item.iImage, 0);
    // An index equal to the count would be one past the last image, hence the strict comparison.
    EXPECT_LT(item.iImage, icons_->GetImageCount());
  }
}

// Follows the location box through a card's coming and going: main memory is entry 0, the card
// entry 1, and a location that no longer exists gives way to main memory.
TEST_F(FileDialogs, LocationsFollowTheCards) {
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  host_ = std::make_unique<CDialog>();
  ASSERT_TRUE(host_->Create(IDD_FOLDER_CHOOSER, nullptr));
  CLocationComboBox box;
  ASSERT_TRUE(box.SubclassDlgItem(IDC_LOCATION, host_.get()));
  box.Fill();
  ASSERT_EQ(box.GetCount(), 2);
  EXPECT_EQ(box.GetSelectedText().Str(), kShellMainMemory);
  EXPECT_EQ(box.GetSelectedPath().Str(), u"\\My Documents");
  // In memory this text is \\Card with two separators; it still finds the card, whose path comes
  // back with one. Other capitals are not accepted.
  EXPECT_EQ(box.SelectPath(u"\\\\Card"), 1);
  EXPECT_EQ(box.GetSelectedPath().Str(), u"\\Card");
  EXPECT_EQ(box.SelectPath(u"\\card"), 0) << "exact text only";
  // The card is taken out: choosing it again falls back to main memory.
  ASSERT_EQ(RemoveDirectoryW(u"\\Card"), 1);
  // SetCurSel sends no notification, so the handler for a finished choice is called by hand.
  box.SetCurSel(1);
  box.OnSelEndOk();
  EXPECT_EQ(box.GetCurSel(), 0);
  EXPECT_EQ(box.GetSelectedText().Str(), kShellMainMemory);
  box.m_storageLocations = 0;
  // Fill starts the list over: the count is 1, with nothing added to the entries of the first
  // Fill.
  box.Fill();
  EXPECT_EQ(box.GetCount(), 1);
  // The box is a local object while the dialog lives on until TearDown, so it is detached before
  // it goes out of scope.
  box.UnsubclassWindow();
}

// Selects a path's entry in the chooser on screen and presses OK.
void QueueChooseFolder(const std::u16string& path) {
  // Runs inside the chooser's DoModal, when the chooser is the active window. A failed ASSERT
  // leaves only this lambda, and OK is then not posted.
  Drv_Call([path] {
    HWND tree = GetDlgItem(GetActiveWindow(), IDC_FOLDER_TREE);
    // FromHandlePermanent gives the object already attached to the window, and the cast checks
    // that it is the tree and not some other control.
    auto* control = dynamic_cast<CDirTreeCtrl*>(CWnd::FromHandlePermanent(tree));
    ASSERT_NE(control, nullptr);
    // Opens the entries along the path before the target is looked up and selected.
    control->ExpandPath(CString(path));
    HTREEITEM item = control->FindPath(CString(path));
    ASSERT_NE(item, nullptr) << Dev_Utf16ToUtf8(path);
    control->SelectItem(item);
    PostMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
  });
}

// Drives the tree's commands and checks both sides each time: what is on the device and what the
// tree shows. The steps build on each other, so their order matters.
TEST_F(FileDialogs, TreeCommandsChangeFilesAndEntries) {
  ASSERT_EQ(CreateDirectoryW(u"\\w\\a"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\w\\a\\inner"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\w\\b"), 1);
  WriteDeviceFile(u"\\w\\b\\taken", "t");
  CDirTreeCtrl& tree = MakeTree(u"\\w", nullptr);
  auto select = [&](const char16_t* path) {
    HTREEITEM item = tree.FindPath(path);
    ASSERT_NE(item, nullptr);
    tree.SelectItem(item);
  };
  // Into its own folder: nothing happens.
  select(u"\\w\\a");
  QueueChooseFolder(u"\\w\\a\\inner");
  // Moving a folder into its own inner folder returns 1 although nothing is moved; 0 is the answer
  // for a move that was refused or could not be done.
  EXPECT_EQ(tree.MoveSelected(), 1);
  EXPECT_TRUE(Shell_IsDirectory(u"\\w\\a\\inner"));
  EXPECT_FALSE(Exists(u"\\w\\a\\inner\\a"));
  // A move that the device refuses (the name is taken) changes nothing and says so.
  ASSERT_EQ(CreateDirectoryW(u"\\w\\b\\a"), 1);
  PromptTexts();
  select(u"\\w\\a");
  QueueChooseFolder(u"\\w\\b");
  // The folder \w\b\a made above takes the name, so the device refuses; a must keep its content
  // and the user is told once.
  EXPECT_EQ(tree.MoveSelected(), 0);
  EXPECT_TRUE(Shell_IsDirectory(u"\\w\\a\\inner"));
  EXPECT_EQ(PromptTexts(), std::vector<std::u16string>{u"Cannot move the item."});
  // Takes the name free again, so that the same move can succeed below.
  ASSERT_EQ(RemoveDirectoryW(u"\\w\\b\\a"), 1);
  // A real move: the entry leaves its parent and shows in the new folder.
  select(u"\\w\\a");
  QueueChooseFolder(u"\\w\\b");
  EXPECT_EQ(tree.MoveSelected(), 1);
  EXPECT_TRUE(Shell_IsDirectory(u"\\w\\b\\a\\inner"));
  // The parent no longer lists a, without the tree being built again.
  EXPECT_EQ(Children(tree, tree.GetRootItem()), std::vector<std::u16string>{u"b"});
  EXPECT_NE(tree.FindPath(u"\\w\\b\\a"), nullptr);
  // The root cannot be renamed, deleted or moved.
  tree.SelectItem(tree.GetRootItem());
  // No name or answer is queued for these three: with the root selected they must return before
  // any dialog opens.
  EXPECT_EQ(tree.RenameSelected(), 0);
  EXPECT_EQ(tree.DeleteSelected(), 0);
  EXPECT_EQ(tree.MoveSelected(), 0);
  // Delete asks; Cancel keeps the folder.
  select(u"\\w\\b");
  // One answer for each of the two deletes below, used in this order.
  Drv_AnswerPrompts({IDCANCEL, IDOK});
  EXPECT_EQ(tree.DeleteSelected(), 0);
  EXPECT_TRUE(Shell_IsDirectory(u"\\w\\b"));
  // At this point b holds a\inner and the file taken, so this also checks that a folder goes with
  // all it contains.
  EXPECT_EQ(tree.DeleteSelected(), 1);
  EXPECT_FALSE(Exists(u"\\w\\b"));
  EXPECT_TRUE(Children(tree, tree.GetRootItem()).empty());
}

// Holding the pen on an entry opens Edit, Delete and Move; Delete asks
// first. With the menu switched off the hold only selects.
TEST_F(FileDialogs, TapAndHoldMenu) {
  ASSERT_EQ(CreateDirectoryW(u"\\w\\gone"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\w\\kept"), 1);
  // The pass without the menu comes first, because the pass with it deletes the folder that both
  // need.
  for (int enabled : {0, 1}) {
    SCOPED_TRACE(enabled);
    CDirTreeCtrl& tree = MakeTree(u"\\w", nullptr);
    tree.m_menuEnabled = enabled;
    HTREEITEM gone = tree.FindPath(u"\\w\\gone");
    ASSERT_NE(gone, nullptr);
    RECT r = {};
    // TVM_GETITEMRECT takes the item's handle in the first bytes of the same RECT that receives
    // the answer. The handle can be wider than one LONG, so its bytes are copied in rather than
    // assigned to left.
    std::memcpy(&r, &gone, sizeof gone);
    ASSERT_TRUE(tree.SendMessage(TVM_GETITEMRECT, 0, LPARAM(&r)));
    // A point in the vertical middle of the entry's row, turned into screen coordinates below,
    // which is where the pen works.
    POINT at = {40, (r.top + r.bottom) / 2};
    tree.ClientToScreen(&at);
    PromptTexts();
    bool menu = false;
    Drv_PenDown(at.x, at.y);
    // The hold has to last long enough for the menu to open while the pen is still down.
    Drv_Wait(600);
    Drv_PenUp(at.x, at.y);
    Drv_Wait(50);
    // Queued, so that it looks for the menu while one would be on screen; the answer is read only
    // after Drv_Settle, when the call has run.
    Drv_Call([&] { menu = Afx_TrackingMenuWindow() != nullptr; });
    Drv_AnswerPrompts({IDOK});
    // The keys are sent in both passes. Without a menu there is nothing for them to choose, and
    // the folder must survive them.
    Drv_Key(VK_DOWN);
    Drv_Key(VK_DOWN);  // Edit, Delete
    Drv_Key(VK_RETURN);
    Drv_Settle();
    EXPECT_EQ(menu, enabled == 1);
    EXPECT_EQ(Exists(u"\\w\\gone"), enabled == 0);
    EXPECT_TRUE(Exists(u"\\w\\kept"));
    const std::vector<std::u16string> asked =
        enabled ? std::vector<std::u16string>{u"Delete folder?"} : std::vector<std::u16string>{};
    EXPECT_EQ(PromptTexts(), asked);
  }
}

// ---- Random tree work against python's view of the device root ----

// One python3 for the whole run (starting one per step from this process
// is slow): it reads one operation a line (fields split by tabs), applies
// it to the mirror with os and shutil and answers on the reply pipe whether
// the device's folder and the mirror hold the same.
const char kMirrorScript[] = R"PY(
import os, shutil, sys
device, mirror, reply = sys.argv[1], sys.argv[2], open(sys.argv[3], 'w')
def p(rel): return os.path.join(mirror, *rel.split('\\')[2:]) if rel.count('\\') > 1 else mirror
def walk(top):
    out = []
    for base, dirs, files in os.walk(top):
        rel = os.path.relpath(base, top)
        out += [os.path.join(rel, d) + '/' for d in dirs] + [os.path.join(rel, f) for f in files]
    return sorted(out)
while True:
    line = sys.stdin.readline()
    if not line: break
    op = line.rstrip('\n').split('\t')
    if op[0] == 'new':
        t = os.path.join(p(op[1]), op[2])
        if os.path.isdir(t): shutil.rmtree(t)
        elif os.path.exists(t): os.remove(t)
        os.mkdir(t)
    elif op[0] == 'rename':
        s = p(op[1]); t = os.path.join(os.path.dirname(s), op[2])
        if os.path.normcase(s) != os.path.normcase(t):
            if os.path.isdir(t): shutil.rmtree(t)
            elif os.path.exists(t): os.remove(t)
            os.rename(s, t)
    elif op[0] == 'move':
        s = p(op[1]); d = p(op[2])
        t = os.path.join(d, os.path.basename(s))
        if not (d + os.sep).startswith(s + os.sep) and not os.path.exists(t):
            shutil.move(s, t)
    elif op[0] == 'delete':
        shutil.rmtree(p(op[1]))
    a, b = walk(device), walk(mirror)
    reply.write('same\n' if a == b else 'device %s mirror %s\n' % (a, b))
    reply.flush()
)PY";

// Does 40 random folder operations through the tree's own commands, sends each one to a python
// process that repeats it on a plain host folder, and compares the two after each step. Python
// serves as an independent second opinion on what the result should be.
TEST_F(FileDialogs, RandomTreeWorkMatchesPython) {
  ASSERT_TRUE(HavePython()) << "python3 is not installed (make deps installs it)";
  // mkdtemp writes the final name over the XXXXXX, so this must be a writable array.
  char pattern[] = "/tmp/larkspan-mirror-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string mirror = pattern;
  const std::string script = mirror + ".py", reply_path = mirror + ".reply";
  {
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(kMirrorScript, f);
    fclose(f);
  }
  // The pipe must exist before python starts, since the script opens it for writing by its path.
  ASSERT_EQ(mkfifo(reply_path.c_str(), 0600), 0);
  const std::string command =
      "python3 '" + script + "' '" + HostPath(u"\\w") + "' '" + mirror + "' '" + reply_path + "'";
  // popen with "w" connects only python's input, so the answers need the separate pipe.
  FILE* python = popen(command.c_str(), "w");
  ASSERT_NE(python, nullptr);
  // Read and write, so that opening never waits; a python that dies shows
  // as a reply that never comes.
  const int reply = open(reply_path.c_str(), O_RDWR);
  ASSERT_GE(reply, 0);
  // Reads one answer a byte at a time up to the line's end, waiting a bounded time for each byte.
  // On a timeout the text gets "(no reply)" added, so it cannot equal "same\n" and the step fails
  // instead of hanging.
  auto read_reply = [reply] {
    std::string line;
    char c = 0;
    while (c != '\n') {
      pollfd ready = {reply, POLLIN, 0};
      if (poll(&ready, 1, larktest::kExchangeSeconds * 1000) != 1 || read(reply, &c, 1) != 1)
        return line + "(no reply)";
      line += c;
    }
    return line;
  };
  CDirTreeCtrl& tree = MakeTree(u"\\w", nullptr);
  std::vector<std::u16string> folders = {u"\\w"};
  // A fixed seed gives the same operations on each run, so a failing step can be repeated by its
  // number.
  std::mt19937 random(20261214);
  // Names differing in case only would part the device (which folds case)
  // from the host's mirror; the name dialog's tests cover them.
  const std::u16string names[] = {u"a", u"b", u"c", u"d d"};
  auto pick_folder = [&] { return folders[random() % folders.size()]; };
  // Reads the folder list back from the device with a stack of folders still to open; \w is put in
  // by hand, since the search finds only what lies below it.
  auto refresh_folders = [&] {
    folders = {u"\\w"};
    std::vector<std::u16string> todo = {u"\\w"};
    while (!todo.empty()) {
      std::u16string f = todo.back();
      todo.pop_back();
      DevFindData found = {};
      DevHandle h = FindFirstFileW((f + u"\\*.*").c_str(), &found);
      // Nothing to list in this folder; it is in the list already.
      if (h == INVALID_HANDLE_VALUE) continue;
      do {
        if (!(found.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        folders.push_back(f + u"\\" + found.name);
        todo.push_back(folders.back());
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
  };
  for (int step = 0; step < 40; ++step) {
    std::vector<std::string> op;
    const std::u16string folder = pick_folder();
    // The folder comes from the device's list, so a null here means that the tree has lost track
    // of it.
    HTREEITEM item = tree.FindPath(CString(folder));
    ASSERT_NE(item, nullptr) << Dev_Utf16ToUtf8(folder);
    tree.SelectItem(item);
    // The root can only take a new folder, as the tree refuses to rename, move or delete it. Other
    // folders get one of the four kinds, 0 to 3.
    const int kind = folder == u"\\w" ? 0 : int(random() % 4);
    const std::u16string name = names[random() % 4];
    // Two agreeing answers for whatever the step may ask, such as overwriting an existing name.
    Drv_AnswerPrompts({IDOK, IDOK});
    switch (kind) {
      case 0:
        // The command runs its dialog to the end before it returns, so the name is queued first;
        // the rename and the move below work the same way.
        QueueName(name);
        tree.NewFolder();
        op = {"new", Dev_Utf16ToUtf8(folder), Dev_Utf16ToUtf8(name)};
        break;
      case 1:
        QueueName(name);
        tree.RenameSelected();
        op = {"rename", Dev_Utf16ToUtf8(folder), Dev_Utf16ToUtf8(name)};
        break;
      case 2: {
        // The target may be the folder itself, one inside it or its present parent. The script
        // skips the move in all three, and the device must end up unchanged too.
        const std::u16string into = pick_folder();
        QueueChooseFolder(into);
        tree.MoveSelected();
        op = {"move", Dev_Utf16ToUtf8(folder), Dev_Utf16ToUtf8(into)};
        break;
      }
      default:
        tree.DeleteSelected();
        op = {"delete", Dev_Utf16ToUtf8(folder)};
        break;
    }
    // Lets the pending messages finish, so that the device is at rest when python reads it.
    Drv_RunUntilIdle();
    std::string line;
    // Joins the fields with tabs, because one of the names, "d d", holds a blank.
    for (const std::string& field : op) line += (line.empty() ? "" : "\t") + field;
    fprintf(python, "%s\n", line.c_str());
    // Without the flush the line could stay in the buffer, and python would wait for it while this
    // side waits for the answer.
    fflush(python);
    ASSERT_EQ(read_reply(), "same\n") << "step " << step << ": " << line;
    // Later picks must name folders that exist after this step.
    refresh_folders();
    // The tree shows every folder there is.
    for (const std::u16string& f : folders) {
      EXPECT_NE(tree.FindPath(CString(f)), nullptr) << "step " << step << " " << Dev_Utf16ToUtf8(f);
    }
  }
  // Closing its input ends the script's loop, and pclose waits for the process, so the files it
  // uses are removed only after it has ended.
  pclose(python);
  close(reply);
  std::filesystem::remove_all(mirror);
  remove(script.c_str());
  remove(reply_path.c_str());
}

// ---- The choosers ----

TEST_F(FileDialogs, FileChooserWithAFixedType) {
  WriteDeviceFile(u"\\My Documents\\pic.gif", "GIF89a");
  WriteDeviceFile(u"\\My Documents\\page.htm", "<p>");
  CFileChooserDialog* shown = nullptr;
  // Queued before the dialog is made; it runs inside DoModal, with the chooser as the active
  // window.
  Drv_Call([&] {
    auto* d = static_cast<CFileChooserDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(d, nullptr);
    shown = d;
    CFileTreeCtrl& tree = d->Pane().m_tree;
    EXPECT_FALSE(d->Pane().m_type.IsWindowEnabled()) << "a fixed type cannot be changed";
    CString type;
    d->Pane().m_type.GetLBText(d->Pane().m_type.GetCurSel(), type);
    EXPECT_EQ(type.Str(), u"*.gif");
    // page.htm is in the folder too but does not match *.gif; pic.gif is shown without its
    // extension.
    EXPECT_EQ(Children(tree, tree.GetRootItem()), std::vector<std::u16string>{u"pic"});
    tree.SelectItem(tree.GetChildItem(tree.GetRootItem()));
    LRESULT handled = 0;
    // The double tap puts the entry's full path, extension included, into the name field, and
    // reports the tap as handled. That field is what OK returns.
    d->OnTreeDoubleTap(nullptr, &handled);
    EXPECT_EQ(handled, 1);
    CString name;
    d->GetDlgItemText(IDC_CHOOSER_NAME, name);
    EXPECT_EQ(name.Str(), u"\\My Documents\\pic.gif");
    PostMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
  });
  CFileChooserDialog dialog(u"", u"*.gif");
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // Set only in the queued call, so this proves that the call ran against a real dialog.
  EXPECT_NE(shown, nullptr);
  EXPECT_EQ(dialog.GetPathName().Str(), u"\\My Documents\\pic.gif");
}

TEST_F(FileDialogs, FileChooserRemembersFolderLocationAndType) {
  // The card is added before the dialog opens, so that it is entry 1 of the location box.
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\Card\\pages"), 1);
  WriteDeviceFile(u"\\Card\\pages\\a.txt", "a");
  // First run: the card, "*.txt", the folder pages; Cancel keeps the state.
  Drv_Call([] {
    auto* d = static_cast<CFileChooserDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(d, nullptr);
    d->Pane().m_location.SetCurSel(1);
    // SetCurSel alone sends no notification, so the handlers for location and type are called
    // directly after each change. The location goes first, as it sets the root that the folder is
    // looked up under.
    d->OnLocationChanged();
    d->Pane().m_type.SetCurSel(d->Pane().m_type.FindStringExact(-1, u"*.txt"));
    d->OnTypeChanged();
    CDirTreeCtrl& tree = d->Pane().m_tree;
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()).Str(), u"\\Card");
    tree.ExpandPath(u"\\Card\\pages");
    tree.SelectItem(tree.FindPath(u"\\Card\\pages"));
    PostMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
  });
  {
    CFileChooserDialog first(nullptr, nullptr);
    EXPECT_EQ(first.DoModal(), IDCANCEL);
  }
  // The dialog object is gone by now; the state has outlived it although the dialog was cancelled.
  EXPECT_EQ(Shell_FileChooserMemory()->folder.Str(), u"\\Card\\pages");
  EXPECT_EQ(Shell_FileChooserMemory()->location.Str(), u"\\Card");
  EXPECT_EQ(Shell_FileChooserMemory()->type.Str(), u"*.txt");
  // Second run shows the same; OK hands back the name field, a bare name
  // as a file of the folder selected (the form reads it by that path).
  Drv_Call([] {
    auto* d = static_cast<CFileChooserDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(d, nullptr);
    // Nothing is set in this run: location, type and selected folder all come from the state
    // remembered by the cancelled one.
    EXPECT_EQ(d->Pane().m_location.GetCurSel(), 1);
    EXPECT_EQ(d->Pane().CurrentType().Str(), u"*.txt");
    CDirTreeCtrl& tree = d->Pane().m_tree;
    HTREEITEM selected = tree.GetSelectedItem();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(tree.GetEntryPath(selected).Str(), u"\\Card\\pages");
    EXPECT_EQ(Children(tree, selected), std::vector<std::u16string>{u"a"});
    EXPECT_EQ(d->Pane().m_specificType, 1);
    PostMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
  });
  CFileChooserDialog second(u"typed", nullptr);
  EXPECT_EQ(second.DoModal(), IDOK);
  // "typed" has no folder of its own, so it is joined to the selected \Card\pages. It gets no
  // extension, although the type is *.txt.
  EXPECT_EQ(second.GetPathName().Str(), u"\\Card\\pages\\typed");
}

TEST_F(FileDialogs, FolderChooserResults) {
  CreateDirectoryW(u"\\Temp");  // there on a fresh device
  ASSERT_TRUE(Shell_IsDirectory(u"\\Temp"));
  struct Case {
    const char* what;
    const char16_t* initial;
    const char16_t* choose;  // null: OK without a selection change
    const char16_t* result;
  };
  const Case cases[] = {
      {"a file's name follows the folder", u"\\My Documents\\Cache", u"\\Temp", u"\\Temp\\Cache"},
      {"a folder path with its separator", u"\\My Documents\\", u"\\Temp", u"\\Temp"},
      {"OK at once selects the initial folder", u"\\Temp", nullptr, u"\\Temp\\Temp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.choose) {
      QueueChooseFolder(c.choose);
    } else {
      QueueButton(IDOK);
    }
    CFolderChooserDialog dialog(c.initial, u"\\", 1);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_result.Str(), std::u16string(c.result));
  }
  // Without locations the box is hidden and a location change moves no
  // root; without a selection the initial path comes back as it was.
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  Drv_Call([] {
    auto* dialog =
        dynamic_cast<CFolderChooserDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(dialog, nullptr);
    auto* box = static_cast<CComboBox*>(dialog->GetDlgItem(IDC_LOCATION));
    EXPECT_FALSE(box->IsWindowVisible());
    box->SetCurSel(1);
    dialog->OnLocationChanged();
    CDirTreeCtrl* control = &dialog->Tree();
    EXPECT_EQ(control->GetEntryPath(control->GetRootItem()).Str(), u"\\");
    // Clears the selection, so OK has no folder to join a name to.
    control->SelectItem(nullptr);
    PostMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0);
  });
  CFolderChooserDialog none(u"\\Nowhere\\x", u"\\", 0);
  EXPECT_EQ(none.DoModal(), IDOK);
  EXPECT_EQ(none.m_result.Str(), u"\\Nowhere\\x");
}

// ---- The local files page's arrangements ----

TEST_F(FileDialogs, LocalFilesArrangements) {
  struct Case {
    int32_t width, height;
    int landscape;
  };
  // Comparing width with height is not enough to tell the two apart: 481x640 is taller than wide
  // yet landscape, and the square 480x480 is portrait.
  const Case cases[] = {{240, 320, 0}, {320, 240, 1}, {480, 640, 0},
                        {640, 480, 1}, {481, 640, 1}, {480, 480, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_PageLayoutIsLandscape(c.width, c.height), c.landscape)
        << c.width << "x" << c.height;
  }
  // Small screen, page at 26: buttons at 320 - 26 - 5 - 24 - 20 = 245.
  const RECT controls[kPageControls] = {{74, 6, 274, 222},
                                        {74, 36, 274, 252},
                                        {4, 64, 272, 244},
                                        {4, 252, 88, 276},
                                        {216, 252, 272, 276}};
  const ShellPageLayout small = Shell_ComputePageLayout(controls, 240, 320, 26);
  // The tree keeps a margin of 4 at the right, 240 - 4 = 236, and ends 5 above the buttons, 245 -
  // 5 = 240.
  EXPECT_EQ(small.portrait[2].right, 236);
  EXPECT_EQ(small.portrait[2].bottom, 240);
  EXPECT_EQ(small.portrait[0].bottom - small.portrait[0].top, 20) << "a location box cut to 20";
  EXPECT_EQ(small.portrait[3].top, 245);
  // Buttons move by half the screen's width less 138. Here that is 120 - 138 = -18, so a left edge
  // of 4 becomes -14.
  EXPECT_EQ(small.portrait[3].left, 4 + 120 - 138);
  // Moved by -18 alone, Cancel's right edge would be 272 - 18 = 254, past the 240 wide screen, so
  // it is held at 236.
  EXPECT_EQ(small.portrait[4].right, 236) << "Cancel meets the tree's right edge";
  EXPECT_EQ(small.landscape[2].right, 316);
  // In landscape the same shift is 160 - 138 = 22, so 216 becomes 238. The buttons' top uses the
  // portrait sum with a height of 240, which gives 165.
  EXPECT_EQ(small.landscape[4].left, 216 + 160 - 138);
  EXPECT_EQ(small.landscape[3].top, 240 - 26 - 5 - 24 - 20);
}

// ---- The save-image dialog ----

struct FakeImage {
  // Stands in for the shell's current image. Its members are static because the host table holds
  // plain function pointers, which carry no object.
  static inline int complete = 1;
  static inline std::string bytes;
  static inline std::vector<std::u16string> saved;
  static int Name(CString* name, CString* type) {
    *name = u"photo";
    *type = u".gif";
    return 1;
  }
  static int Save(const CString& path) {
    saved.push_back(path.Str());
    // An incomplete image fails before the target is opened, so an existing file at the path is
    // not touched here.
    if (!complete) return 0;
    // CREATE_ALWAYS empties an existing file, so the new bytes do not mix with a longer old
    // content.
    DevHandle h = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    uint32_t done = 0;
    WriteFile(h, bytes.data(), uint32_t(bytes.size()), &done);
    CloseHandle(h);
    return 1;
  }
};

TEST_F(FileDialogs, SaveImageNamesAndOverwrites) {
  // Static, so the table stays valid for as long as the dialogs hold its address; TearDown sets
  // the host back to null.
  static const ShellFileDialogHost kHost = {nullptr, nullptr, FakeImage::Name, FakeImage::Save};
  Shell_SetFileDialogHost(&kHost);
  FakeImage::bytes = "new image";
  const std::u16string exists = u"An image with that\nname already exists.\nOverwrite?";
  struct Case {
    const char* what;
    const char16_t* typed;
    int complete;
    std::vector<int32_t> answers;
    intptr_t result;
    std::vector<std::u16string> asked;
    const char* file;  // what \My Documents\<typed>.gif holds afterwards
  };
  // The row with the incomplete image matters most: the user has agreed to overwrite, the save
  // then fails, and old.gif must still hold its old bytes. A null file means that no file is read
  // for that row.
  const Case cases[] = {
      {"blanks", u"  ", 1, {}, IDCANCEL, {kShellEnterName}, nullptr},
      {"a colon", u"a:b", 1, {}, IDCANCEL, {kShellForbiddenName}, nullptr},
      {"a new name", u"fresh", 1, {}, IDOK, {}, "new image"},
      {"existing, Cancel", u"old", 1, {IDCANCEL}, IDCANCEL, {exists}, "old image"},
      {"existing, an incomplete image",
       u"old",
       0,
       {IDOK},
       IDCANCEL,
       {exists, u"Cannot save file."},
       "old image"},
      {"existing, replaced", u"old", 1, {IDOK}, IDOK, {exists}, "new image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each row, as a row that replaces the image would spoil the start of any
    // that follow it.
    WriteDeviceFile(u"\\My Documents\\old.gif", "old image");
    FakeImage::complete = c.complete;
    PromptTexts();
    Drv_AnswerPrompts(c.answers);
    QueueName(c.typed);
    CSaveImageDialog dialog;
    EXPECT_EQ(dialog.DoModal(), c.result);
    std::vector<std::u16string> asked(c.asked.begin(), c.asked.end());
    EXPECT_EQ(PromptTexts(), asked);
    if (c.file) {
      EXPECT_EQ(ReadHost(u"\\My Documents\\" + std::u16string(c.typed) + u".gif"), c.file);
    }
    Drv_AnswerPrompts({});
  }
  EXPECT_EQ(Shell_SaveImageMemory()->folder.Str(), u"\\My Documents");
  // The name and type shown come from the shell's current image; the
  // location bar gets the page's address back and its list closes, when
  // the dialog is made and again when it opens.
  static int shown_urls = 0, closed_lists = 0;
  // The counters are static so that the lambdas need no capture and can turn into the plain
  // function pointers of the table.
  static const ShellDialogHost kFrame = {nullptr, [] { ++shown_urls; }, [] { ++closed_lists; },
                                         nullptr};
  // Set only after the loop, so the counters see this one dialog: 1 once it is made, and 2 by the
  // time the queued call runs in DoModal.
  Shell_SetDialogHost(&kFrame);
  Drv_Call([] {
    CWnd* dialog = CWnd::FromHandle(GetActiveWindow());
    CString name, type;
    dialog->GetDlgItemText(IDC_ITEM_NAME, name);
    dialog->GetDlgItemText(IDC_SAVE_TYPE, type);
    EXPECT_EQ(name.Str(), u"photo");
    EXPECT_EQ(type.Str(), u".gif");
    EXPECT_EQ(shown_urls, 2);
    EXPECT_EQ(closed_lists, 2);
    PostMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
  });
  CSaveImageDialog shown;
  EXPECT_EQ(shown_urls, 1);
  EXPECT_EQ(shown.DoModal(), IDCANCEL);
  // FileDialogs::TearDown resets the file dialog host but not this one, so it is reset here.
  Shell_SetDialogHost(nullptr);
}

// ---- The wait popups ----

TEST_F(FileDialogs, WaitPopupsEndOnTheirTimers) {
  struct Case {
    UINT id;
    intptr_t result;
    uint32_t lasts;  // ms on the test clock, the 300 ms pause included
  };
  // The long popup runs 1500 - 300 = 1200 ms beyond the pause and ends with 0; the brief one is
  // over with the pause and ends with 1.
  for (const Case& c : {Case{IDD_WAIT_BRIEF, 1, 300}, Case{IDD_WAIT_LONG, 0, 1500}}) {
    SCOPED_TRACE(c.id);
    // Something later keeps the loop waiting, as a user's next tap would.
    Drv_Wait(5000);
    Drv_Call([] {});
    const uint32_t start = Drv_Now();
    CWaitPopup popup(c.id);
    EXPECT_EQ(popup.DoModal(), c.result);
    // The time comes from the test clock, so the length can be compared exactly.
    EXPECT_EQ(Drv_Now() - start, c.lasts);
    EXPECT_EQ(CWaitPopup::Showing(), nullptr);
    // Uses up the later wait and call queued above, so that the next pass starts from an empty
    // queue.
    Drv_Settle();
    Drv_RunUntilIdle();
  }
  // 0 shows the brief one; anything else hides the one on screen.
  Drv_Wait(5000);
  Drv_Call([] {});
  uint32_t start = Drv_Now();
  EXPECT_EQ(Shell_ToggleWaitPopup(0), 1);
  EXPECT_EQ(Drv_Now() - start, 300u);
  Drv_Settle();
  Drv_RunUntilIdle();
  // Queued ahead of the long wait, so it runs while the popup below is on screen and hides it from
  // inside its own DoModal.
  Drv_Call([] {
    EXPECT_NE(CWaitPopup::Showing(), nullptr);
    EXPECT_EQ(Shell_ToggleWaitPopup(1), 1);
  });
  Drv_Wait(5000);
  Drv_Call([] {});
  CWaitPopup hidden(IDD_WAIT_LONG);
  EXPECT_EQ(hidden.DoModal(), 1) << "hidden before its timer (which ends it with 0)";
  EXPECT_EQ(Shell_ToggleWaitPopup(1), 1) << "nothing to hide";
  Drv_Settle();
}

}  // namespace
