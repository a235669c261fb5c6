// The collections on a headless screen and a fresh device root, with a
// recording shell below them: the sheets and the page they close on, the
// arrangements, names, Page Properties, bookmarks, the history tree and
// page memos, and writes made to fail. Dialogs are answered by calls
// queued before they run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/dates.h"
#include "device/files.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "shell/dialogs/collections.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/url_shortcut.h"

namespace {

// What the shell below was asked, and what it answers.
struct Recorder {
  // The first two lists are filled by host callbacks that open something: opened takes addresses
  // and local paths alike, opened_new those meant for a new window. saved_pages takes a path even
  // when the save is set to fail, so a test can tell that a save was tried.
  std::vector<std::u16string> opened, opened_new, saved_pages, removed;
  // -1 stands for "no page recorded yet". Tests that show several sheets set it back between them,
  // so that a page left over from an earlier sheet can't pass for the new one's.
  int last_page = -1;
  int opened_flag = 0;
  bool has_page = true;
  std::u16string page_title = u"Page", page_url = u"http://example.test/p.html";
  // Both the answer of the save callback and the switch for whether it creates a file: with 0
  // nothing is written and the caller sees a failure.
  int save_result = 1;
  std::vector<ShellVisitItem> visits;
  ShellPageProperties properties{};
  bool has_properties = false;
};
// The host's callbacks capture nothing, so this pointer is their way to the running test's
// recorder. SetUp points it at the fixture's rec_ before the host is installed.
Recorder* g_rec = nullptr;

// The state of one walk through the recorded visits. The host hands it out as a void pointer,
// moves it on with each visit read and deletes it when the walk is closed.
struct Cursor {
  size_t next = 0;
};

// The entries are matched to the host's members by position, so their order has to follow the
// struct's; two neighbours of the same signature could be swapped without a compile error. The two
// null entries stand for callbacks this recorder does not supply.
const ShellCollectionsHost kHost = {
    [](const CString& url) {
      g_rec->opened.push_back(url.Str());
      return 1;
    },
    [](const CString& url) {
      g_rec->opened_new.push_back(url.Str());
      return 1;
    },
    [](const CString& path) {
      // The path is recorded before the file is looked for, so a failed open still shows up in
      // opened; the answer is 1 just when the path exists on the device root.
      g_rec->opened.push_back(path.Str());
      return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
    },
    [](const CString& path) {
      g_rec->saved_pages.push_back(path.Str());
      // An empty file is enough here: later steps need to find the memo in the tree, not to read
      // it. PageMemoPageAddsAndOpens depends on this when it expands to the memo saved by its
      // first sheet.
      if (g_rec->save_result) {
        DevHandle f = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
      }
      return g_rec->save_result;
    },
    [](CString* title, CString* display, CString* url) {
      // With has_page off the out strings are left untouched and 0 is returned. Otherwise the
      // display address and the real one are the same text, so this callback alone can't show
      // which of the two a dialog used.
      if (!g_rec->has_page) return 0;
      *title = CString(g_rec->page_title);
      *display = CString(g_rec->page_url);
      *url = CString(g_rec->page_url);
      return 1;
    },
    [](CString* title) {
      if (!g_rec->has_page) return 0;
      *title = CString(g_rec->page_title);
      return 1;
    },
    [](int flag) { g_rec->opened_flag = flag; },
    [](const CString& url) {
      CString shown = url;
      shown.Replace(u"xn--bcher-kva", u"b\u00fccher");
      return shown;
    },
    []() -> void* { return new Cursor; },
    [](void* cursor, ShellVisitItem* out) {
      auto* c = static_cast<Cursor*>(cursor);
      // Running past the last visit returns 0 and leaves the output alone, which ends the walk. An
      // empty list ends it on the first call.
      if (c->next >= g_rec->visits.size()) return 0;
      *out = g_rec->visits[c->next++];
      return 1;
    },
    [](void* cursor) { delete static_cast<Cursor*>(cursor); },
    [](const CString& url) { g_rec->removed.push_back(url.Str()); },
    nullptr,
    nullptr,
    []() { return g_rec->last_page; },
    [](int page) { g_rec->last_page = page; },
    [](ShellPageProperties* out) {
      if (!g_rec->has_properties) return 0;
      *out = g_rec->properties;
      return 1;
    },
};

// Cancels the dialog on screen unless it has ended already (a refused
// name keeps it open).
void CloseIfOpen() {
  // The cast gives null when the active window is missing or is no dialog, and a modal result of
  // -1 means the dialog is still running. The cancel is posted, not sent, so it is handled after
  // the queued call has returned to the dialog's own message loop.
  auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
  if (dialog && dialog->m_nModalResult == -1) PostMessageW(dialog->m_hWnd, WM_COMMAND, IDCANCEL, 0);
}

// A control's text in a window.
std::u16string ItemText(HWND dialog, UINT id) {
  // The buffer is zeroed, so a control that yields nothing reads as an empty string. Text is cut
  // at 299 characters, which leaves room for the terminator.
  char16_t text[300] = {};
  GetWindowTextW(GetDlgItem(dialog, int32_t(id)), text, 300);
  return text;
}

// A local time of a day and hour as the visited store hands it over.
DevFileTime Local(int year, int month, int day, int hour) {
  // Minutes and smaller units stay zero, so within one day the hour alone decides the order of two
  // visits.
  DevSystemTime t = {};
  t.year = uint16_t(year);
  t.month = uint16_t(month);
  t.day = uint16_t(day);
  t.hour = uint16_t(hour);
  DevFileTime out = {};
  SystemTimeToFileTime(&t, &out);
  return out;
}

// Every test gets a fresh instance, so the recorder, the prompt position and the paths start anew.
// What outlives a test, such as the remembered tree folders and the installed hosts, has to be
// reset by hand in SetUp and TearDown.
class Collections : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    int32_t n = 0;
    const AfxDialogTemplate* t = Shell_FileDialogTemplates(&n);
    // A resource set takes a single template array and a single bitmap array, while the file
    // dialogs and the collections each supply their own. They are joined here, with n reused for
    // the length of each part.
    templates_.assign(t, t + n);
    t = Shell_CollectionTemplates(&n);
    templates_.insert(templates_.end(), t, t + n);
    const AfxBitmapResource* b = Shell_FileDialogBitmaps(&n);
    bitmaps_.assign(b, b + n);
    b = Shell_CollectionBitmaps(&n);
    bitmaps_.insert(bitmaps_.end(), b, b + n);
    // The set keeps raw pointers into templates_ and bitmaps_, so neither vector may grow or be
    // reassigned after this line while the set is registered.
    resources_ = {u"collections.exe", nullptr, 0, templates_.data(), int32_t(templates_.size()),
                  nullptr, 0, bitmaps_.data(), int32_t(bitmaps_.size())};
    Afx_SetProgramResources(&resources_);
    icons_ = std::make_unique<CFileIconList>();
    // These memories are reached through global accessors and would carry the last path and root
    // of one test into the next, so that a tree could start somewhere other than its default.
    for (CTreeMemory* m : {Shell_BookmarkMemory(), Shell_BookmarkAddMemory(), Shell_PageMemoMemory(),
                           Shell_PageMemoAddMemory()}) {
      m->m_path.Empty();
      m->m_root.Empty();
    }
    *Shell_LocalFilesMemory() = {};
    g_rec = &rec_;
    Shell_SetCollectionsHost(&kHost);
    favorites_ = Shell_GetFavoritesPath();
    ASSERT_FALSE(favorites_.IsEmpty());
    // The added last part names something inside the folder and is itself not created:
    // BookmarkPageTreeWork later lists the folder and finds no x. The assertion that follows makes
    // sure the parent is there.
    Shell_CreateFolderTree(favorites_ + u"\\x");
    ASSERT_TRUE(Shell_IsDirectory(favorites_));
    documents_ = Shell_GetMyDocumentsPath();
    Shell_CreateFolderTree(documents_ + u"\\x");
    ASSERT_TRUE(Shell_IsDirectory(documents_));
  }
  void TearDown() override {
    // The host goes before g_rec is cleared, because a callback arriving in between would go
    // through a null pointer. The icons are likewise dropped while the program resources are still
    // registered, and the driver stops last of these.
    Shell_SetCollectionsHost(nullptr);
    g_rec = nullptr;
    icons_.reset();
    Afx_SetProgramResources(nullptr);
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  static HWND Dialog() {
    // Falls back to the foreground window when no window is active. Queued calls use this to reach
    // the dialog that is running at that moment, so its answer changes as nested dialogs open and
    // close.
    HWND w = GetActiveWindow();
    return w ? w : GetForegroundWindow();
  }
  // The texts of the boxes shown since the last call.
  std::vector<std::u16string> PromptTexts() {
    std::vector<std::u16string> out;
    const std::vector<DrvPrompt>& all = Drv_Prompts();
    // seen_ remembers how much of the driver's list has been read. Tests that loop over cases can
    // therefore compare just the boxes of the current case, and a call whose result is ignored
    // serves to skip older ones.
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(all[i].text);
    seen_ = all.size();
    return out;
  }
  std::string Read(const std::u16string& device_path) {
    std::string out;
    // A missing file and an empty one both give an empty string. Tests that need to know a file is
    // gone ask Exists instead.
    if (FILE* f = fopen(HostPath(device_path).c_str(), "rb")) {
      char buffer[256];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
      fclose(f);
    }
    return out;
  }
  CString Fav(const char16_t* rest) const { return favorites_ + rest; }
  CString Docs(const char16_t* rest) const { return documents_ + rest; }

  Recorder rec_;
  size_t seen_ = 0;
  CString favorites_, documents_;
  std::vector<AfxDialogTemplate> templates_;
  std::vector<AfxBitmapResource> bitmaps_;
  AfxResourceSet resources_{};
  std::unique_ptr<CFileIconList> icons_;
};

// ---- The sheets ----

TEST_F(Collections, SheetRecordsThePageItClosedOn) {
  // The sole bookmark in the folder, which lets select_bookmark take the root's first child
  // without looking at its name.
  WriteDeviceFile(Fav(u"\\site.url"), "[InternetShortcut]\r\nURL=http://site.test/\r\n");
  struct Case {
    const char* what;
    int requested;
    std::function<void()> act;  // inside the sheet
    int result, last_page;
    size_t opened;
  };
  // Selects the bookmark without turning to its page. The last case needs that: it selects here
  // and then leaves for the history page, to show that OK acts on the visible page and not on a
  // selection elsewhere.
  auto select_bookmark = [](CBrowserOpenItemSheet* sheet) {
    CBookmarkTree& tree = sheet->m_bookmarks.Tree();
    tree.ExpandPath(tree.GetRoot() + u"\\site.url");
    HTREEITEM root = tree.GetRootItem();
    HTREEITEM item = tree.GetChildItem(root);
    ASSERT_NE(item, nullptr);
    tree.SelectItem(item);
  };
  // The page recorded is the one on show only when OK opened something from it. In the first case
  // the sheet is asked for at 2, turned to 0, and OK opens the bookmark, so 0 is recorded. A
  // double tap opens the same bookmark but records the requested 2, a cancel records the requested
  // 1, and OK with nothing to open on page 2 records the requested 0.
  const Case cases[] = {
      {"turned to bookmarks, OK", 2,
       [&] {
         CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
         ASSERT_NE(sheet, nullptr);
         sheet->SetActivePage(0);
         select_bookmark(sheet);
         sheet->PressButton(CPropertySheet::PSBTN_OK);
       },
       1, 0, 1},
      {"turned to bookmarks, double tap", 2,
       [&] {
         CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
         ASSERT_NE(sheet, nullptr);
         sheet->SetActivePage(0);
         select_bookmark(sheet);
         LRESULT r = 0;
         // The handler is called directly, with no notification header, in place of a simulated
         // pen. It ends the sheet itself, so no button press follows.
         sheet->m_bookmarks.OnTreeDoubleTap(nullptr, &r);
       },
       1, 2, 1},
      {"cancelled", 1,
       [] { PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0); }, 0, 1, 0},
      {"OK on the history page leaves a selected bookmark alone", 0,
       [&] {
         CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
         ASSERT_NE(sheet, nullptr);
         select_bookmark(sheet);
         sheet->SetActivePage(2);
         sheet->PressButton(CPropertySheet::PSBTN_OK);
       },
       1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec_.opened.clear();
    rec_.last_page = -1;
    // Queued first because Shell_ShowItemSheet does not return until the sheet ends; the call runs
    // inside the sheet's message loop and has to end it, or the test would hang.
    Drv_Call(c.act);
    EXPECT_EQ(Shell_ShowItemSheet(c.requested), c.result);
    EXPECT_EQ(rec_.last_page, c.last_page);
    EXPECT_EQ(rec_.opened.size(), c.opened);
    if (c.opened) {
      EXPECT_EQ(rec_.opened[0], u"http://site.test/");
    }
  }
  // 7 is a value no sheet here records, so finding it unchanged shows that page numbers outside
  // the range neither open a sheet nor touch the memory.
  rec_.last_page = 7;
  EXPECT_EQ(Shell_ShowItemSheet(6), 0);
  EXPECT_EQ(Shell_ShowItemSheet(-1), 0);
  EXPECT_EQ(rec_.last_page, 7) << "nothing shown";
}

// ---- Arrangements ----

TEST_F(Collections, ArrangementsFollowTheScreen) {
  struct Case {
    int32_t width, height;
    int landscape;
  };
  // Being wider than tall is not the test: 241 by 320 and 481 by 640 count as landscape although
  // they are taller than wide, while 480 by 480 counts as portrait. In this table the widths 240
  // and 480 are the portrait ones.
  const Case cases[] = {{240, 320, 0}, {320, 240, 1}, {241, 320, 1}, {480, 640, 0},
                        {480, 480, 0}, {481, 640, 1}, {640, 480, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_PageLayoutIsLandscape(c.width, c.height), c.landscape) << c.width << "x" << c.height;
  }
  // Location box, tree, and three buttons whose last one reaches past the
  // tree's new right edge in portrait.
  const RECT controls[] = {{60, 5, 230, 40}, {4, 45, 230, 200}, {4, 210, 70, 230},
                           {80, 210, 150, 230}, {170, 210, 238, 230}};
  const ShellArrangeKind kinds[] = {SHELL_ARRANGE_LOCATION, SHELL_ARRANGE_TREE, SHELL_ARRANGE_BUTTON,
                                    SHELL_ARRANGE_BUTTON, SHELL_ARRANGE_BUTTON};
  // The five rectangles are the template's positions and both arrangements come from one call, so
  // the landscape results below are for the same screen turned: 320 wide and 240 high.
  const ShellArrangement a = Shell_ComputeArrangement(controls, kinds, 5, 240, 320, 26);
  // Portrait: W 240, H 320, m 5, b 20, hb 20: y = 320 - 26 - 5 - 20 - 20.
  const int32_t y = 249, d = 240 / 2 - (4 + 230) / 2;
  EXPECT_EQ(a.portrait[0].right, 236);
  EXPECT_EQ(a.portrait[0].bottom - a.portrait[0].top, 20) << "cut on a small screen";
  EXPECT_EQ(a.portrait[1].right, 236);
  EXPECT_EQ(a.portrait[1].bottom, y - 5);
  EXPECT_EQ(a.portrait[2].left, 4 + d);
  EXPECT_EQ(a.portrait[2].top, y);
  EXPECT_EQ(a.portrait[4].right, 236) << "Cancel flush with the tree";
  // Landscape: W 320, H 240.
  const int32_t ly = 240 - 26 - 5 - 20 - 20, ld = 320 / 2 - 117;
  EXPECT_EQ(a.landscape[1].right, 316);
  EXPECT_EQ(a.landscape[4].left, 170 + ld) << "Cancel moves with the others";
  EXPECT_EQ(a.landscape[4].top, ly);
  const ShellArrangement large = Shell_ComputeArrangement(controls, kinds, 5, 480, 640, 26);
  EXPECT_EQ(large.portrait[0].bottom - large.portrait[0].top, 35) << "kept on a large screen";
  // On the large screen the margin is 10 instead of 5 and one of the two 20s becomes 40, giving a
  // button top of 640 - 26 - 10 - 20 - 40 = 544. The tree ends one margin above it, at 534.
  EXPECT_EQ(large.portrait[1].bottom, 640 - 26 - 10 - 20 - 40 - 10);
}

// ---- Names ----

TEST_F(Collections, NamesAreCheckedByTheAddDialogs) {
  struct Case {
    const char16_t* typed;
    const char16_t* message;  // null: saved
    const char16_t* file;
  };
  // A name of blanks alone counts as empty, yet blanks around a real name are kept: " a " is saved
  // as " a .url". The bar and the backslash are refused, the latter because it would split the
  // name into a folder and a file.
  const Case cases[] = {
      {u"   ", kShellEnterName, nullptr},
      {u" a ", nullptr, u"\\ a .url"},
      {u"x|y", kShellForbiddenName, nullptr},
      {u"a\\b", kShellForbiddenName, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.typed));
    const std::u16string typed = c.typed;
    Drv_Call([typed] {
      SetWindowTextW(GetDlgItem(Dialog(), IDC_BOOKMARK_NAME), typed.c_str());
      // Sent, not posted, so the OK has been dealt with by the time CloseIfOpen looks at the
      // dialog. A refused name leaves it running, and the cancel posted then is what makes DoModal
      // return 2; after a saved name the dialog has already ended and nothing more is posted.
      SendMessageW(Dialog(), WM_COMMAND, IDOK, 0);
      CloseIfOpen();
    });
    // This form of the constructor adds a bookmark to a folder; the form that takes just a file
    // path edits an existing one.
    CBookmarkNameDialog dialog(favorites_, u"t", u"http://a.test/", u"http://a.test/");
    const intptr_t result = dialog.DoModal();
    const std::vector<std::u16string> told = PromptTexts();
    if (c.message) {
      EXPECT_EQ(result, 2);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0], c.message);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(Read(Fav(c.file).Str()), "[InternetShortcut]\r\nURL=http://a.test/\r\n");
    }
  }
}

// ---- Page Properties ----

TEST_F(Collections, PagePropertiesNameTheProtocol) {
  struct Case {
    const char16_t* address;
    int32_t size;
    const char16_t* protocol;
    const char16_t* size_text;
  };
  const Case cases[] = {
      {u"file:///Storage%20Card/a.htm", 12, u"Local file", u"12"},
      {u"http://a.test/", 3400, u"HTTP", u"3400"},
      {u"https://a.test/", -1, u"HTTPS", u""},
      {u"ftp://a.test/", 0, u"Unknown protocol", u""},
      {u"HTTP://a.test/", 5, u"Unknown protocol", u"5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.address));
    rec_.has_properties = true;
    // The empty title is what makes the dialog show "None", while the type is passed through as
    // given.
    rec_.properties = {c.address, u"", u"text/html", c.size};
    std::u16string protocol, size, title, type;
    // The texts have to be read while the dialog is up, since its controls are gone once the
    // function below returns. They are kept in locals and compared afterwards.
    Drv_Call([&] {
      protocol = ItemText(Dialog(), IDC_PROP_PROTOCOL);
      size = ItemText(Dialog(), IDC_PROP_SIZE);
      title = ItemText(Dialog(), IDC_PROP_TITLE);
      type = ItemText(Dialog(), IDC_PROP_TYPE);
      PostMessageW(Dialog(), WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(Shell_ShowPagePropertiesDialog(), 1);
    EXPECT_EQ(protocol, c.protocol);
    EXPECT_EQ(size, c.size_text);
    EXPECT_EQ(title, u"None");
    EXPECT_EQ(type, u"text/html");
  }
}

// ---- Bookmarks ----

TEST_F(Collections, BookmarkEditsAskAndWriteWhole) {
  const std::string old_file = "[InternetShortcut]\r\nURL=http://old.test/\r\n";
  struct Case {
    const char* what;
    const char16_t* typed_name;
    const char16_t* typed_url;
    std::vector<int32_t> answers;
    bool read_only;
    int result;
    std::vector<std::u16string> told;
    const char16_t* file;  // the bookmark afterwards
    std::string content;
  };
  const std::u16string ask = u"A Bookmark with that\nname already exists.\nOverwrite?";
  // Changing a to A still asks, though both names differ in capitals alone, and the file
  // afterwards carries the new capitals. The UTF-8 bytes of ü are in a literal of their own
  // because a hex escape would otherwise swallow the c that follows. The read-only case expects 2
  // since the failed save leaves the dialog open and CloseIfOpen cancels it.
  const Case cases[] = {
      {"unchanged name asks nothing", u"a", u"http://new.test/", {}, false, 1, {}, u"\\a.url",
       "[InternetShortcut]\r\nURL=http://new.test/\r\n"},
      {"capitals only ask", u"A", u"http://new.test/", {IDOK}, false, 1, {ask}, u"\\A.url",
       "[InternetShortcut]\r\nURL=http://new.test/\r\n"},
      {"an internationalised host is written as shown", u"a", u"http://b\u00fccher.test/", {},
       false, 1, {}, u"\\a.url", "[InternetShortcut]\r\nURL=http://b\xc3\xbc" "cher.test/\r\n"},
      {"a read-only bookmark is kept and the dialog stays", u"a", u"http://new.test/", {}, true, 2,
       {u"Cannot save file."}, u"\\a.url", old_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is rebuilt for each case because an earlier one may leave the bookmark under
    // another name or with another address, and the count of files at the end must start from
    // exactly one.
    Shell_DeleteFolderTree(favorites_);
    Shell_CreateFolderTree(favorites_ + u"\\x");
    WriteDeviceFile(Fav(u"\\a.url"), old_file);
    if (c.read_only) SetFileAttributesW(Fav(u"\\a.url"), FILE_ATTRIBUTE_READONLY);
    Drv_AnswerPrompts(c.answers);
    const std::u16string name = c.typed_name, url = c.typed_url;
    // The strings are captured by value and the address box is checked before it is overwritten,
    // which shows that the dialog loaded the old address out of the file.
    Drv_Call([name, url] {
      EXPECT_EQ(ItemText(Dialog(), IDC_BOOKMARK_ADDRESS), u"http://old.test/");
      SetWindowTextW(GetDlgItem(Dialog(), IDC_BOOKMARK_NAME), name.c_str());
      SetWindowTextW(GetDlgItem(Dialog(), IDC_BOOKMARK_ADDRESS), url.c_str());
      SendMessageW(Dialog(), WM_COMMAND, IDOK, 0);
      CloseIfOpen();
    });
    CBookmarkNameDialog dialog(Fav(u"\\a.url"));
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(PromptTexts(), c.told);
    EXPECT_EQ(Read(Fav(c.file).Str()), c.content);
    CStringList left;
    Shell_ListFiles(favorites_, nullptr, left);
    // One file covers two things: a rename must not leave the old name behind, and a write that
    // goes through a second file must clear it away, also when the save fails.
    EXPECT_EQ(left.GetCount(), 1) << "no temporary left beside it";
    if (c.read_only) SetFileAttributesW(Fav(u"\\a.url"), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Collections, AddBookmarkWithoutAPageStoresJustTheScheme) {
  rec_.has_page = false;
  Drv_Call([] {
    auto* sheet = dynamic_cast<CBrowserAddItemSheet*>(CWnd::FromHandlePermanent(Dialog()));
    ASSERT_NE(sheet, nullptr);
    HWND page = sheet->m_bookmark.m_hWnd;
    EXPECT_EQ(ItemText(page, IDC_BOOKMARK_NAME), u"");
    EXPECT_EQ(ItemText(page, IDC_BOOKMARK_ADDRESS), u"");
    SetWindowTextW(GetDlgItem(page, IDC_BOOKMARK_NAME), u"empty");
    PostMessageW(Dialog(), WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(Shell_ShowItemSheet(4), 1);
  EXPECT_EQ(Read(Fav(u"\\empty.url").Str()), "[InternetShortcut]\r\nURL=http://\r\n");
  // Add Bookmark with the Page Memo page on show writes nothing.
  rec_.has_page = true;
  // The save is made to fail so that the memo page, once asked, keeps the sheet open; the call
  // then cancels it and the result is 0. The one entry in saved_pages shows that OK went to the
  // memo page, and the bookmark page's typed name must leave no file.
  rec_.save_result = 0;
  Drv_Call([] {
    auto* sheet = dynamic_cast<CBrowserAddItemSheet*>(CWnd::FromHandlePermanent(Dialog()));
    ASSERT_NE(sheet, nullptr);
    SetWindowTextW(GetDlgItem(sheet->m_bookmark.m_hWnd, IDC_BOOKMARK_NAME), u"never");
    sheet->SetActivePage(1);
    sheet->PressButton(CPropertySheet::PSBTN_OK);
    if (sheet->m_nModalResult == -1) sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  EXPECT_EQ(Shell_ShowItemSheet(4), 0);
  EXPECT_EQ(rec_.saved_pages.size(), 1u) << "the memo page acted";
  EXPECT_FALSE(Exists(Fav(u"\\never.url")));
}

TEST_F(Collections, BookmarkPageTreeWork) {
  WriteDeviceFile(Fav(u"\\a.url"), "[InternetShortcut]\r\nURL=http://a.test/\r\n");
  WriteDeviceFile(Fav(u"\\b.url"), "[InternetShortcut]\r\nURL=http://b.test/\r\n");
  ASSERT_EQ(CreateDirectoryW(Fav(u"\\Folder")), 1);
  std::vector<std::u16string> before, after;
  // One answer for the overwrite question raised by the edit and one for the delete question, in
  // the order in which they come up.
  Drv_AnswerPrompts({IDOK, IDOK});
  // This call runs in the sheet and itself opens two name dialogs, one from RenameSelected and one
  // from AddBookmark. Each runs its own message loop, which takes the next queued call, so the two
  // calls queued below must stand in the order in which the dialogs open.
  Drv_Call([&] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    CBookmark& page = sheet->m_bookmarks;
    CBookmarkTree& tree = page.Tree();
    // Looks an entry up by its text each time it is needed. The steps below remove and add
    // entries, so a handle kept from before a rename or a delete might no longer be valid.
    auto child = [&tree](const char16_t* text) -> HTREEITEM {
      for (HTREEITEM k = tree.GetChildItem(tree.GetRootItem()); k; k = tree.GetNextSiblingItem(k))
        if (tree.GetItemText(k) == text) return k;
      return nullptr;
    };
    auto names = [&tree] {
      std::vector<std::u16string> out;
      for (HTREEITEM k = tree.GetChildItem(tree.GetRootItem()); k; k = tree.GetNextSiblingItem(k))
        out.push_back(tree.GetItemText(k).Str());
      return out;
    };
    before = names();
    // Edit "a" into "b": asked, saved over b, the entry goes.
    tree.SelectItem(child(u"a"));
    tree.RenameSelected();
    // The current page into the folder.
    tree.SelectItem(child(u"Folder"));
    // The selected folder decides where the bookmark goes: the file checked at the end is
    // Folder\Page.url, named after the recorder's page title. Expanding the folder afterwards must
    // not disturb the top level that names() lists.
    page.AddBookmark();
    tree.Expand(child(u"Folder"), TVE_EXPAND);
    // Delete "b" after the question.
    tree.SelectItem(child(u"b"));
    tree.DeleteSelected();
    after = names();
    page.OnCancel();
  });
  Drv_Call([] {
    SetWindowTextW(GetDlgItem(Dialog(), IDC_BOOKMARK_NAME), u"b");
    PostMessageW(Dialog(), WM_COMMAND, IDOK, 0);
  });
  Drv_Call([] {
    EXPECT_EQ(ItemText(Dialog(), IDC_BOOKMARK_NAME), u"Page");
    PostMessageW(Dialog(), WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(Shell_ShowItemSheet(0), 0);
  // The edit takes a out of the list, the delete takes b, and the added bookmark lies inside
  // Folder, so from three entries at the top one is left.
  EXPECT_EQ(before, (std::vector<std::u16string>{u"a", u"b", u"Folder"}));
  EXPECT_EQ(after, (std::vector<std::u16string>{u"Folder"}));
  EXPECT_EQ(PromptTexts(), (std::vector<std::u16string>{
                               u"A Bookmark with that\nname already exists.\nOverwrite?",
                               u"Delete this bookmark?"}));
  EXPECT_FALSE(Exists(Fav(u"\\a.url")));
  EXPECT_FALSE(Exists(Fav(u"\\b.url")));
  EXPECT_EQ(Read(Fav(u"\\Folder\\Page.url").Str()),
            "[InternetShortcut]\r\nURL=http://example.test/p.html\r\n");
}

// ---- History ----

TEST_F(Collections, HistoryTreeByDateSiteAndTime) {
  struct Visit {
    const char16_t* title;
    const char16_t* url;
    DevFileTime time;
  };
  struct Case {
    const char* what;
    std::vector<Visit> visits;  // newest first, as the store gives them
    std::vector<std::u16string> shape;
  };
  // Leading blanks give the depth, so the entry of four blanks is a page at depth three whose
  // title is a single blank. Dates can't be sorted as text: in descending text 5/9/2026 would come
  // before 5/10/2026. In the last case z.test stands before a.test although the newest visit, at
  // 12, belongs to a.test; below a.test the pages run 9, 10, 12.
  const Case cases[] = {
      {"empty", {}, {u"History"}},
      {"one day, one host",
       {{u"Two", u"http://a.test/2", Local(2026, 5, 9, 11)},
        {u" ", u"http://a.test/1", Local(2026, 5, 9, 10)}},
       {u"History", u" 5/9/2026", u"  a.test", u"    ", u"   Two"}},
      {"dates by value, newest first",
       {{u"Later", u"http://b.test/", Local(2026, 5, 10, 8)},
        {u"Earlier", u"http://b.test/x", Local(2026, 5, 9, 8)},
        {u"Old", u"http://c.test/", Local(2025, 12, 31, 8)}},
       {u"History", u" 5/10/2026", u"  b.test", u"   Later", u" 5/9/2026", u"  b.test",
        u"   Earlier", u" 12/31/2025", u"  c.test", u"   Old"}},
      {"sites in descending text, pages oldest first",
       {{u"A3", u"http://a.test/3", Local(2026, 5, 9, 12)},
        {u"Z", u"http://z.test/", Local(2026, 5, 9, 11)},
        {u"A1", u"http://a.test/1", Local(2026, 5, 9, 9)},
        {u"A2", u"http://a.test/2", Local(2026, 5, 9, 10)}},
       {u"History", u" 5/9/2026", u"  z.test", u"   Z", u"  a.test", u"   A1", u"   A2",
        u"   A3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec_.visits.clear();
    for (const Visit& v : c.visits) rec_.visits.push_back({v.title, v.url, v.time});
    std::vector<std::u16string> shape;
    Drv_Call([&shape] {
      CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
      ASSERT_NE(sheet, nullptr);
      CBrowserVisitLogTree& tree = sheet->m_history.Tree();
      // A std::function because the walk calls itself for the children of each entry. It goes
      // along the siblings and down before moving on, which yields the order in which a fully
      // opened tree reads from top to bottom.
      std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
        for (; item; item = tree.GetNextSiblingItem(item)) {
          shape.push_back(std::u16string(size_t(depth), u' ') + tree.GetItemText(item).Str());
          walk(tree.GetChildItem(item), depth + 1);
        }
      };
      walk(tree.GetRootItem(), 0);
      sheet->PressButton(CPropertySheet::PSBTN_OK);
    });
    EXPECT_EQ(Shell_ShowItemSheet(2), 1) << "OK with nothing to open closes the sheet";
    EXPECT_EQ(shape, c.shape);
    EXPECT_TRUE(rec_.opened.empty());
  }
}

TEST_F(Collections, HistoryDeletesFromTheStore) {
  // Two dates, the newer with a single page, so that one delete can empty a whole branch and the
  // other can take several pages at once.
  rec_.visits = {{u"B", u"http://b.test/", Local(2026, 5, 10, 8)},
                 {u"A1", u"http://a.test/1", Local(2026, 5, 9, 9)},
                 {u"A2", u"http://a.test/2", Local(2026, 5, 9, 10)}};
  std::vector<std::u16string> dates;
  Drv_AnswerPrompts({IDOK, IDOK, IDCANCEL});
  Drv_Call([&dates] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    CBrowserVisitLogTree& tree = sheet->m_history.Tree();
    HTREEITEM root = tree.GetRootItem();
    tree.SelectItem(root);
    tree.DeleteSelected();  // the root: nothing, not asked
    // The newest date's one site, with its one page: site and date go.
    HTREEITEM first_date = tree.GetChildItem(root);
    tree.Expand(first_date, TVE_EXPAND);
    HTREEITEM b_site = tree.GetChildItem(first_date);
    tree.Expand(b_site, TVE_EXPAND);
    HTREEITEM b_page = tree.GetChildItem(b_site);
    ASSERT_NE(tree.EntryOf(b_page), nullptr);
    tree.SelectItem(b_page);
    tree.DeleteSelected();
    // The other date whole.
    HTREEITEM second = tree.GetChildItem(root);
    tree.SelectItem(second);
    tree.DeleteSelected();
    for (HTREEITEM k = tree.GetChildItem(root); k; k = tree.GetNextSiblingItem(k))
      dates.push_back(tree.GetItemText(k).Str());
    // A third delete, declined, keeps everything (nothing is left anyway).
    tree.SelectItem(root);
    PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Shell_ShowItemSheet(2), 0);
  EXPECT_TRUE(dates.empty());
  // Deleting a date reaches the store as one removal per page beneath it, here the two pages of
  // a.test, after a single question for the whole date.
  EXPECT_EQ(rec_.removed, (std::vector<std::u16string>{u"http://b.test/", u"http://a.test/1",
                                                         u"http://a.test/2"}));
  EXPECT_EQ(PromptTexts(), (std::vector<std::u16string>{u"Delete this history?",
                                                         u"Delete this history?"}));
}

TEST_F(Collections, HistoryMenuCommands) {
  rec_.visits = {{u"Books", u"http://xn--bcher-kva.test/", Local(2026, 5, 9, 9)}};
  // Goes from the root to the first date, its first site and that site's first page, so it relies
  // on there being a visit. The tree is returned so that a command can be sent to it straight
  // away.
  auto select_entry = [](CBrowserOpenItemSheet* sheet) -> CBrowserVisitLogTree& {
    CBrowserVisitLogTree& tree = sheet->m_history.Tree();
    HTREEITEM site = tree.GetChildItem(tree.GetChildItem(tree.GetRootItem()));
    tree.Expand(site, TVE_EXPAND);
    tree.SelectItem(tree.GetChildItem(site));
    return tree;
  };
  // Properties show the address as stored; Add Bookmark saves the visit.
  std::u16string address, shown_site;
  // The two commands are sent and so return only when their dialogs have closed; the two calls
  // queued after this one answer Properties first and Add Bookmark second. The cancel is posted
  // last and ends the history sheet itself.
  Drv_Call([&] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    CBrowserVisitLogTree& tree = select_entry(sheet);
    shown_site = tree.GetItemText(tree.GetParentItem(tree.GetSelectedItem())).Str();
    tree.SendMessage(WM_COMMAND, ID_HISTORY_PROPERTIES);
    tree.SendMessage(WM_COMMAND, ID_HISTORY_BOOKMARK);
    PostMessageW(sheet->m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  Drv_Call([&] {
    address = ItemText(Dialog(), IDC_PROP_ADDRESS);
    PostMessageW(Dialog(), WM_COMMAND, IDOK, 0);
  });
  Drv_Call([] {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(Dialog()));
    ASSERT_NE(sheet, nullptr);
    auto* page = dynamic_cast<CBookmarkAdd*>(sheet->GetActivePage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ItemText(page->m_hWnd, IDC_BOOKMARK_NAME), u"Books");
    // The box shows the readable host, but the file checked below holds the xn-- form: an address
    // the user leaves alone is saved as the visit stored it. In the bookmark edit test, by
    // contrast, the readable form is typed in and is written that way.
    EXPECT_EQ(ItemText(page->m_hWnd, IDC_BOOKMARK_ADDRESS), u"http://b\u00fccher.test/");
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  EXPECT_EQ(Shell_ShowItemSheet(2), 0);
  EXPECT_EQ(shown_site, u"b\u00fccher.test") << "the site in its display form";
  EXPECT_EQ(address, u"http://xn--bcher-kva.test/");
  EXPECT_EQ(Read(Fav(u"\\Books.url").Str()),
            "[InternetShortcut]\r\nURL=http://xn--bcher-kva.test/\r\n");
  // Open in New Window ends the sheet without the opened flag: the sheet
  // counts as closed on the page it was opened at.
  rec_.last_page = -1;
  Drv_Call([&] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(2);
    select_entry(sheet).SendMessage(WM_COMMAND, ID_HISTORY_NEW_WINDOW);
  });
  EXPECT_EQ(Shell_ShowItemSheet(0), 1);
  EXPECT_EQ(rec_.opened_new, (std::vector<std::u16string>{u"http://xn--bcher-kva.test/"}));
  EXPECT_EQ(rec_.last_page, 0);
  EXPECT_EQ(rec_.opened_flag, 0);
  // OK on the entry opens it in the current window: the history page.
  Drv_Call([&] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(2);
    select_entry(sheet);
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  EXPECT_EQ(Shell_ShowItemSheet(0), 1);
  EXPECT_EQ(rec_.opened, (std::vector<std::u16string>{u"http://xn--bcher-kva.test/"}));
  EXPECT_EQ(rec_.last_page, 2);
  EXPECT_EQ(rec_.opened_flag, 1);
}

TEST_F(Collections, LocalFilesArePageThree) {
  WriteDeviceFile(Docs(u"\\page.htm"), "<p>local</p>");
  std::vector<std::u16string> files;
  // The host's callback captures nothing, so it can't see the local vector. It reaches it through
  // this static pointer, which is set anew on each run of the test.
  static std::vector<std::u16string>* opened;
  opened = &files;
  const ShellFileDialogHost host = {[](const CString& path) {
                                      opened->push_back(path.Str());
                                      return 1;
                                    },
                                    nullptr, nullptr, nullptr};
  Shell_SetFileDialogHost(&host);
  Drv_Call([] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetActiveIndex(), 3);
    CFilePane& pane = sheet->m_files.Pane();
    // Choosing an entry in code sends no change notice, so the handler is called by hand; without
    // it the tree would not be told of the new type.
    pane.m_type.SetCurSel(pane.m_type.FindStringExact(-1, u"*.*"));
    sheet->m_files.OnTypeChanged();
    HTREEITEM root = pane.m_tree.GetRootItem();
    pane.m_tree.Expand(root, TVE_EXPAND);
    for (HTREEITEM k = pane.m_tree.GetChildItem(root); k; k = pane.m_tree.GetNextSiblingItem(k)) {
      if (!pane.m_tree.IsFolderEntry(k)) pane.m_tree.SelectItem(k);
    }
    // Turning away and back checks that the selected file survives a change of page, because the
    // OK that follows has to open that file.
    sheet->SetActivePage(0);
    sheet->SetActivePage(3);
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  EXPECT_EQ(Shell_ShowItemSheet(3), 1);
  // Taken out before the local host and the vector behind it go out of scope. The opened file
  // arrives at this host and not in the recorder's own list.
  Shell_SetFileDialogHost(nullptr);
  EXPECT_EQ(files, (std::vector<std::u16string>{Docs(u"\\page.htm").Str()}));
  EXPECT_EQ(rec_.last_page, 3);
}

// ---- Page memos ----

TEST_F(Collections, PageMemosByLocation) {
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  // A memo with known contents that the rename cases further down aim at; it must still read "old
  // memo" until the one case that is allowed to replace it.
  WriteDeviceFile(Docs(u"\\kept.mht"), "old memo");
  CString card_root;
  Drv_Call([&card_root] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    CPagememo& page = sheet->m_memos;
    // The location is changed in code, which sends no notice, so OnLocationChanged follows by
    // hand. Only then does the tree show the card, and its root is noted for comparison after the
    // sheet is gone.
    page.Location().SetCurSel(page.Location().FindStringExact(-1, u"Card"));
    page.OnLocationChanged();
    card_root = page.Tree().GetRoot();
    // No selection: OK keeps the sheet open.
    page.Tree().SelectItem(nullptr);
    sheet->PressButton(CPropertySheet::PSBTN_OK);
    EXPECT_EQ(sheet->m_nModalResult, -1) << "still open";
    PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Shell_ShowItemSheet(1), 0);
  EXPECT_EQ(card_root.Str(), u"\\Card");
  EXPECT_EQ(Shell_PageMemoMemory()->m_root.Str(), u"\\Card") << "remembered";

  struct Case {
    const char* what;
    const char16_t* typed;
    std::vector<int32_t> answers;
    bool read_only;
    intptr_t result;
    std::vector<std::u16string> told;
  };
  const std::u16string ask = u"A page memo with that\nname already exists.\nOverwrite?";
  // The confirmed overwrite has to come last: it replaces kept.mht with the new memo, while the
  // two cases before it expect the old contents. In the read-only case the user agrees to
  // overwrite, and the failure is reported after that.
  const Case cases[] = {
      {"other capitals do nothing", u"MEMO", {}, false, IDCANCEL, {}},
      {"onto a read-only memo: both kept", u"kept", {IDOK}, true, IDCANCEL,
       {ask, u"Cannot save file."}},
      {"onto a memo, confirmed", u"kept", {IDOK}, false, IDOK, {ask}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, since a rename that succeeds moves this file away.
    WriteDeviceFile(Docs(u"\\memo.mht"), "new memo");
    if (c.read_only) SetFileAttributesW(Docs(u"\\kept.mht"), FILE_ATTRIBUTE_READONLY);
    Drv_AnswerPrompts(c.answers);
    const std::u16string typed = c.typed;
    Drv_Call([typed] {
      SetWindowTextW(GetDlgItem(Dialog(), IDC_ITEM_NAME), typed.c_str());
      SendMessageW(Dialog(), WM_COMMAND, IDOK, 0);
      CloseIfOpen();
    });
    CPagememoNameDialog dialog(Docs(u"\\memo.mht"), 1);
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(PromptTexts(), c.told);
    if (c.result == IDOK) {
      // A confirmed rename replaces the target and removes the source. In the other cases both
      // files must be intact, so a failed replacement may not have deleted either of them first.
      EXPECT_EQ(Read(Docs(u"\\kept.mht").Str()), "new memo");
      EXPECT_FALSE(Exists(Docs(u"\\memo.mht")));
    } else {
      EXPECT_EQ(Read(Docs(u"\\kept.mht").Str()), "old memo");
      EXPECT_EQ(Read(Docs(u"\\memo.mht").Str()), "new memo");
    }
    if (c.read_only) SetFileAttributesW(Docs(u"\\kept.mht"), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Collections, PageMemoPageAddsAndOpens) {
  // Made before the sheet is shown, so that the tree can find it. The folder selected when AddMemo
  // is called becomes the folder of the saved memo.
  ASSERT_EQ(CreateDirectoryW(Docs(u"\\Trips")), 1);
  rec_.page_title = u"Timetable";
  Drv_Call([&] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    CPagememo& page = sheet->m_memos;
    CPagememoTree& tree = page.Tree();
    HTREEITEM trips = tree.FindPath(Docs(u"\\Trips"));
    ASSERT_NE(trips, nullptr);
    tree.SelectItem(trips);
    page.AddMemo();
    // A folder selected: OK closes the sheet without opening anything.
    tree.SelectItem(tree.FindPath(Docs(u"\\Trips")));
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  Drv_Call([] {
    EXPECT_EQ(ItemText(Dialog(), IDC_ITEM_NAME), u"Timetable");
    PostMessageW(Dialog(), WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(Shell_ShowItemSheet(1), 1);
  EXPECT_EQ(rec_.saved_pages, (std::vector<std::u16string>{Docs(u"\\Trips\\Timetable.mht").Str()}));
  EXPECT_TRUE(rec_.opened.empty());
  EXPECT_EQ(rec_.last_page, 1);
  // The memo double-tapped opens and ends the sheet; the flag is the OK's.
  Drv_Call([&] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(1);
    CPagememoTree& tree = sheet->m_memos.Tree();
    // Expanding to the full path needs the file to exist, which it does because the recorder
    // created an empty one during the first sheet. It is the sole file in Trips, so the folder's
    // first child is the memo.
    ASSERT_EQ(tree.ExpandPath(Docs(u"\\Trips\\Timetable.mht")), 1);
    HTREEITEM memo = tree.GetChildItem(tree.FindPath(Docs(u"\\Trips")));
    ASSERT_NE(memo, nullptr);
    tree.SelectItem(memo);
    LRESULT r = 0;
    sheet->m_memos.OnTreeDoubleTap(nullptr, &r);
  });
  EXPECT_EQ(Shell_ShowItemSheet(2), 1);
  EXPECT_EQ(rec_.opened, (std::vector<std::u16string>{Docs(u"\\Trips\\Timetable.mht").Str()}));
  EXPECT_EQ(rec_.last_page, 2) << "a double tap leaves the requested page";
}

TEST_F(Collections, AddPageMemoSavesIntoTheChosenFolder) {
  ASSERT_EQ(Dev_AddStorageCard(u"Card"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\Card\\saved"), 1);
  rec_.page_title = u"Title";
  struct Case {
    int save_result;
    int sheet_result;
  };
  // The failing save runs first, as the successful one leaves Title.mht in the folder, where the
  // other case would then meet it. Both expect the same recorded path, because the recorder notes
  // it before deciding the outcome.
  for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
    rec_.save_result = c.save_result;
    rec_.saved_pages.clear();
    Drv_Call([] {
      auto* sheet = dynamic_cast<CBrowserAddItemSheet*>(CWnd::FromHandlePermanent(Dialog()));
      ASSERT_NE(sheet, nullptr);
      CPagememoAdd& page = sheet->m_memo;
      EXPECT_EQ(ItemText(page.m_hWnd, IDC_ITEM_NAME), u"Title");
      page.Location().SetCurSel(page.Location().FindStringExact(-1, u"Card"));
      page.OnLocationChanged();
      ASSERT_EQ(page.Tree().ExpandPath(u"\\Card\\saved"), 1);
      page.Tree().SelectItem(page.Tree().FindPath(u"\\Card\\saved"));
      sheet->PressButton(CPropertySheet::PSBTN_OK);
      // A failed save keeps the page open.
      if (sheet->m_nModalResult == -1) PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0);
    });
    // Page 5 opens the add sheet with the memo page on show, so the call above needs no change of
    // page; 4 opens the same sheet at the bookmark page. The result is 0 after the failed save
    // because the call cancels the sheet that stayed open.
    EXPECT_EQ(Shell_ShowItemSheet(5), c.sheet_result);
    EXPECT_EQ(rec_.saved_pages, (std::vector<std::u16string>{u"\\Card\\saved\\Title.mht"}));
  }
}

// ---- Writes made to fail ----

// A read-only file where a bookmark or memo is written: the old file stays
// byte for byte (python3's hashlib before and after), the user is told and
// the dialog or page stays open.
TEST_F(Collections, FailedWritesKeepTheOldFile) {
  // Prints the SHA-256 of the file named by its argument. The file is read in binary, so changed
  // line ends would show as well.
  const char kDigest[] =
      "import hashlib, sys\nprint(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\n";
  struct Case {
    const char* what;
    const char16_t* target;  // made read-only
    // Each action queues its answers and calls, then runs its dialog and returns the modal result.
    // The dialog kinds can thus share the checks in the loop below.
    std::function<intptr_t()> act;
    intptr_t result;
  };
  const Case cases[] = {
      {"bookmark edit", u"\\Windows\\Favorites\\kept.url",
       [] {
         // Just the address is changed. The name stays the same, so no overwrite question comes up
         // and no answer is queued for one.
         Drv_Call([] {
           SetWindowTextW(GetDlgItem(Dialog(), IDC_BOOKMARK_ADDRESS), u"http://other.test/");
           SendMessageW(Dialog(), WM_COMMAND, IDOK, 0);
           CloseIfOpen();
         });
         CBookmarkNameDialog dialog(u"\\Windows\\Favorites\\kept.url");
         return dialog.DoModal();
       },
       2},
      {"bookmark added over it", u"\\Windows\\Favorites\\kept.url",
       [] {
         Drv_AnswerPrompts({IDOK});
         Drv_Call([] {
           SetWindowTextW(GetDlgItem(Dialog(), IDC_BOOKMARK_NAME), u"kept");
           SendMessageW(Dialog(), WM_COMMAND, IDOK, 0);
           CloseIfOpen();
         });
         CBookmarkNameDialog dialog(u"\\Windows\\Favorites", u"kept", u"http://other.test/",
                                    u"http://other.test/");
         return dialog.DoModal();
       },
       1},  // an add that fails still closes, as it always did; the file is kept
      {"memo renamed onto it", u"\\My Documents\\kept.mht",
       [] {
         WriteDeviceFile(u"\\My Documents\\other.mht", "other memo");
         Drv_AnswerPrompts({IDOK});
         Drv_Call([] {
           SetWindowTextW(GetDlgItem(Dialog(), IDC_ITEM_NAME), u"kept");
           SendMessageW(Dialog(), WM_COMMAND, IDOK, 0);
           CloseIfOpen();
         });
         CPagememoNameDialog dialog(u"\\My Documents\\other.mht", 1);
         return dialog.DoModal();
       },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDeviceFile(c.target, "[InternetShortcut]\r\nURL=http://kept.test/\r\n");
    ASSERT_EQ(SetFileAttributesW(c.target, FILE_ATTRIBUTE_READONLY), 1);
    bool ok = false;
    const std::string before = RunPython(kDigest, {HostPath(c.target)}, &ok);
    ASSERT_TRUE(ok) << before;
    // Skips boxes of earlier cases, so that what is read after the action belongs to this one.
    PromptTexts();
    EXPECT_EQ(c.act(), c.result);
    const std::vector<std::u16string> told = PromptTexts();
    ASSERT_FALSE(told.empty());
    // The last box is compared because two of the cases first raise the overwrite question, which
    // stands ahead of the failure message.
    EXPECT_EQ(told.back(), u"Cannot save file.");
    EXPECT_EQ(RunPython(kDigest, {HostPath(c.target)}, &ok), before);
    // The first two cases share one target, and the next round writes it afresh at the top of the
    // loop, which a read-only file would stand in the way of.
    SetFileAttributesW(c.target, FILE_ATTRIBUTE_NORMAL);
  }
}

}  // namespace
