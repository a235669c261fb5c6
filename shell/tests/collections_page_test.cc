// The collections end to end on the headless screen, pages from a loopback
// python3 server: Add Bookmark writes an Internet shortcut python3's
// configparser reads, and File's Bookmark opens it; File's History lists
// the visits by date and site and Delete takes a visit out of the visited
// store (its link loses the visited colour); Add Page Memo writes an MHT
// file python3's email reads, which File's Page Memo shows with the server
// stopped, and a save over a read-only memo leaves it byte for byte;
// Properties names the protocol, type and size; and the sheet's screens at
// 240x320, 320x240 and 480x640 match their goldens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/time.h"
#include "device/dates.h"
#include "device/files.h"
#include "device/ui/driver.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "engine/visited_store.h"
#include "markup/dom_tree.h"
#include "net/tests/python_files.h"
#include "shell/browser_operations.h"
#include "shell/browser_window.h"
#include "shell/dialogs/collections.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

// The page has no margin and its link is a block 100px high with 40px capitals, so the glyphs put
// plenty of ink in the top 90 rows that LinkInk scans. With smaller or lower text the counts could
// miss the threshold of 50.
constexpr char kFirstPage[] =
    "<html><head><title>First</title></head><body style='margin:0'>"
    "<a href='second.html' style='display:block;height:100px;font-size:40px'>"
    "WWWW WWWW</a></body></html>\n";
// PropertiesShowProtocolTypeAndSize takes its expected size from this literal, so the text can be
// edited freely; the title is spelled out in the history and properties tests and has to be
// changed there too.
constexpr char kSecondPage[] =
    "<html><head><title>Second</title></head><body>the second page</body></html>\n";
constexpr char kMemoPage[] =
    "<html><head><title>Memo Page</title></head><body style='margin:0'>"
    "<p>kept for reading offline</p></body></html>\n";

// The dialog on screen as its object.
template <class T>
T* Shown() {
  // The cast yields null when the active window is of another class or has no object in the
  // permanent map, so callers assert on the result before using it.
  return dynamic_cast<T*>(CWnd::FromHandlePermanent(GetActiveWindow()));
}

// The buffer holds 299 units and the terminator; a longer text comes back cut.
std::u16string ItemText(HWND dialog, UINT id) {
  char16_t text[300] = {};
  GetWindowTextW(GetDlgItem(dialog, int32_t(id)), text, 300);
  return text;
}

// The texts of a tree, one line per item, indented by depth.
std::vector<std::u16string> Shape(CTreeCtrl& tree) {
  std::vector<std::u16string> out;
  // The loop goes along the siblings and the recursion goes down, so a parent comes before its
  // children. It is a std::function because the lambda has to call itself by name. An item with no
  // text still gives a line: at depth 2 it is two blanks.
  std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
    for (; item; item = tree.GetNextSiblingItem(item)) {
      out.push_back(std::u16string(size_t(depth), u' ') + tree.GetItemText(item).Str());
      walk(tree.GetChildItem(item), depth + 1);
    }
  };
  walk(tree.GetRootItem(), 0);
  return out;
}

class CollectionsPage : public shelltest::WithServer<PageProgram> {
 protected:
  // Returns void because the ASSERT macros need that. The tests call it first, as it starts both
  // the program and the page server.
  void Serve() {
    Start();
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    files_.Write("first.html", kFirstPage);
    files_.Write("second.html", kSecondPage);
    files_.Write("memo.html", kMemoPage);
    ASSERT_TRUE(server_.Start({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                               files_.folder(), "{port}"}))
        << "the python3 server did not start";
    Listen();
    core_->RelayoutViews(0);
  }
  // The address is asked for only once there is a view and a top frame; without them, or with no
  // address, the result is an empty string.
  std::string ShownUrl() const {
    StrAtom shown = View() && Top() ? Frm_GetDocumentUrl(Top()) : nullptr;
    return shown ? Str_AtomText(shown) : "";
  }
  // The address alone is not enough: during a reload it already matches, so the loader must also
  // be idle and the root finished. It is tested first because a match with a real address also
  // proves that Top() is not null for the last test.
  bool Settled(const std::string& url) const {
    return ShownUrl() == url && Idle() && Page_IsRootFinished(Frm_GetViewport(Top()));
  }
  // False means either that the open was refused at once or that the page did not settle while
  // RunUntil waited.
  bool Load(const std::string& path) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())) != 1) return false;
    return RunUntil([&] { return Settled(Url(path)); });
  }
  // The length comes from textEnd, so the text needs no terminator. There must be a top frame.
  std::string PageText() const {
    const DomTree* doc = Frm_GetViewport(Top())->tree.document;
    return doc ? std::string(Doc_TextBase(doc), size_t(doc->textEnd)) : "";
  }
  // Runs a frame command; a sheet it opens runs the queued calls.
  void Command(UINT id) { frame_->SendMessage(WM_COMMAND, id); }
  // A failing script is reported with its output, but the text is still returned, because ASSERT
  // cannot be used in a function with a result. Callers put paths in single quotes, as names such
  // as "Lark first.url" contain blanks.
  std::string Python(const std::string& script, const std::string& arguments) {
    bool ok = false;
    const std::string out = files_.Run(script, arguments, &ok);
    EXPECT_TRUE(ok) << out;
    return out;
  }
  // Link pixels in the page view's first 90 rows: visited purple, plain blue.
  std::pair<int, int> LinkInk() {
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    int visited = 0, unvisited = 0;
    for (int32_t y = r.top; y < r.top + 90 && y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        // A COLORREF keeps red in its low byte. 0x800080 splits into 128, 0, 128 and counts as
        // visited; 0xFF0000 is red 0, blue 255 and counts as unvisited.
        const COLORREF c = Drv_Pixel(x, y);
        const int red = int(c & 0xFF), green = int((c >> 8) & 0xFF), blue = int((c >> 16) & 0xFF);
        // Drops the white background and the paler edge pixels of the glyphs. The two ranges below
        // cannot both match, since one ends at blue 160 and the other starts at 200.
        if (green > 40) continue;
        if (red >= 96 && red <= 160 && blue >= 96 && blue <= 160) ++visited;
        if (red <= 40 && blue >= 200) ++unvisited;
      }
    return {visited, unvisited};
  }
  // Waits for more than 50 link pixels of either colour, so that a count of zero visited pixels
  // means a blue link and not a page still unpainted. If the wait runs out, the last count is
  // returned and the caller's own checks fail on it.
  std::pair<int, int> PaintedInk() {
    std::pair<int, int> ink;
    RunUntil([&] {
      ink = LinkInk();
      return ink.first + ink.second > 50;
    });
    return ink;
  }
  // Returns the prompts logged since the previous call, each followed by a bar, and moves seen_
  // past them. Calling it and dropping the result therefore discards what came before.
  std::u16string Prompts() {
    std::u16string out;
    const std::vector<DrvPrompt>& all = Drv_Prompts();
    for (size_t i = seen_; i < all.size(); ++i) out += all[i].text + u"|";
    seen_ = all.size();
    return out;
  }
  size_t seen_ = 0;
};

TEST_F(CollectionsPage, AddedBookmarkOpensFromTheSheet) {
  Serve();
  ASSERT_TRUE(Load("first.html"));
  const CString favorites = Shell_GetFavoritesPath();
  ASSERT_EQ(favorites.Str(), u"\\Windows\\Favorites");
  // Queued before the command is sent, because SendMessage does not return until the sheet closes.
  // The call must end by closing the sheet, or the test would hang in Command.
  Drv_Call([] {
    auto* sheet = Shown<CBrowserAddItemSheet>();
    ASSERT_NE(sheet, nullptr) << "no add sheet";
    HWND page = sheet->m_bookmark.m_hWnd;
    EXPECT_EQ(ItemText(page, IDC_BOOKMARK_NAME), u"First");
    // A name other than the page title shows that the file is named from the edit box.
    SetWindowTextW(GetDlgItem(page, IDC_BOOKMARK_NAME), u"Lark first");
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  Command(ID_ADD_ITEM);
  const std::string shortcut = HostPath(u"\\Windows\\Favorites\\Lark first.url");
  // ConfigParser.read skips a file it cannot find, so a missing shortcut shows up as a KeyError on
  // the section, which makes the script fail.
  const std::string read = Python(
      "import configparser, sys\n"
      "c = configparser.ConfigParser()\n"
      "c.read(sys.argv[1], encoding='utf-8')\n"
      "print(c['InternetShortcut']['URL'])\n",
      "'" + shortcut + "'");
  EXPECT_EQ(read, Url("first.html") + "\n");

  // Moves off the bookmarked page, so that the wait for first.html below cannot pass before the
  // bookmark has opened.
  ASSERT_TRUE(Load("second.html"));
  Drv_Call([] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    CBookmarkTree& tree = sheet->m_bookmarks.Tree();
    HTREEITEM item = tree.GetChildItem(tree.GetRootItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree.GetItemText(item).Str(), u"Lark first");
    // The double tap handler is called directly without a notification, so the item has to be
    // selected beforehand.
    tree.SelectItem(item);
    LRESULT r = 0;
    sheet->m_bookmarks.OnTreeDoubleTap(nullptr, &r);
  });
  Command(ID_FILE_BOOKMARK);
  EXPECT_TRUE(RunUntil([&] { return Settled(Url("first.html")); })) << ShownUrl();
  EXPECT_EQ(frame_->m_lastSheetPage, 0);
}

TEST_F(CollectionsPage, HistoryListsVisitsAndDeletesThem) {
  Serve();
  ASSERT_TRUE(Load("first.html"));
  ASSERT_TRUE(Load("second.html"));
  // The first page is drawn anew after the second was visited, which gives its link the visited
  // colour. The page is loaded twice but listed once.
  ASSERT_TRUE(Load("first.html"));
  {
    const auto ink = PaintedInk();
    EXPECT_GT(ink.first, 50) << "the link is visited";
  }
  // Today's date as the visits carry it (the engine's clock, local time).
  TimeValue now = {};
  ASSERT_EQ(Time_Now(&now), 1);
  TimeFields fields = {};
  Time_ToLocalFields(&now, &fields);
  DevSystemTime day = {};
  day.year = uint16_t(fields.year);
  // The engine counts months from 0 and the system time from 1: January is 0 there and 1 here.
  day.month = uint16_t(fields.month + 1);
  day.day = uint16_t(fields.day);
  char16_t today[64] = {};
  ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &day, nullptr, today, 64), 0);
  const std::u16string site = Dev_Utf8ToUtf16("127.0.0.1:" + std::to_string(server_.port()));
  std::vector<std::u16string> before, after;
  // Set before the sheet opens, so that a prompt raised during the deletion finds its answer
  // waiting.
  Drv_AnswerPrompts({IDOK});
  Drv_Call([&] {
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    CBrowserVisitLogTree& tree = sheet->m_history.Tree();
    // Two steps down from the root: its first child is the day, and that item's first child is the
    // site.
    HTREEITEM site_item = tree.GetChildItem(tree.GetChildItem(tree.GetRootItem()));
    ASSERT_NE(site_item, nullptr);
    tree.Expand(site_item, TVE_EXPAND);
    before = Shape(tree);
    for (HTREEITEM k = tree.GetChildItem(site_item); k; k = tree.GetNextSiblingItem(k)) {
      if (tree.GetItemText(k) == u"Second") tree.SelectItem(k);
    }
    tree.DeleteSelected();
    after = Shape(tree);
    sheet->m_history.OnCancel();
  });
  Command(ID_FILE_HISTORY);
  // The start page (a file: address, no site text) is a visit of the day
  // too.
  EXPECT_EQ(before,
            (std::vector<std::u16string>{u"History", u" " + std::u16string(today), u"  " + site,
                                         u"   Second", u"   First", u"  ", u"   Larkspan"}));
  EXPECT_EQ(after, (std::vector<std::u16string>{u"History", u" " + std::u16string(today),
                                                u"  " + site, u"   First", u"  ", u"   Larkspan"}));
  EXPECT_EQ(frame_->m_lastSheetPage, 2) << "cancelled: the page it was opened at";
  VisitedStore* store = core_->GetVisitedStore();
  // The lookup takes an atom, which this test owns and releases after use.
  StrAtom second = Str_AtomFromCStr(Url("second.html").c_str());
  EXPECT_EQ(Frm_VisitedLookup(store, second), nullptr);
  Str_AtomRelease(second);
  // The page drawn again: its link is no longer visited.
  Shell_ReloadActiveView();
  ASSERT_TRUE(RunUntil([&] { return Settled(Url("first.html")); }));
  const auto ink = PaintedInk();
  // Zero is meaningful only together with the next check, which proves that the link was painted
  // at all.
  EXPECT_EQ(ink.first, 0);
  EXPECT_GT(ink.second, 50);
}

TEST_F(CollectionsPage, PageMemoSavedAndShownOffline) {
  Serve();
  ASSERT_TRUE(Load("memo.html"));
  const std::u16string memo = u"\\My Documents\\Memo Page.mht";
  Drv_Call([] {
    auto* sheet = Shown<CBrowserAddItemSheet>();
    ASSERT_NE(sheet, nullptr) << "no add sheet";
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_EQ(ItemText(sheet->m_memo.m_hWnd, IDC_ITEM_NAME), u"Memo Page");
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  Command(ID_ADD_ITEM_SHEET);
  const std::string path = HostPath(memo);
  // Walks the MIME parts and prints one line per HTML part; decode=True undoes the transfer
  // encoding before the phrase is sought. The expected single "True" thus also means there is
  // exactly one HTML part.
  const std::string parsed = Python(
      "import email, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
      "for part in m.walk():\n"
      "    if part.get_content_type() == 'text/html':\n"
      "        print(b'kept for reading offline' in part.get_payload(decode=True))\n",
      "'" + path + "'");
  EXPECT_EQ(parsed, "True\n");

  // Saving over it while it is read-only: told, and the sheet closes as
  // after any save it answered; the old memo byte for byte.
  const std::string digest_script =
      "import hashlib, sys\nprint(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\n";
  const std::string digest = Python(digest_script, "'" + path + "'");
  ASSERT_EQ(SetFileAttributesW(memo.c_str(), FILE_ATTRIBUTE_READONLY), 1);
  // Discards the prompts logged so far, so the comparison below sees just those of the second
  // save.
  Prompts();
  Drv_AnswerPrompts({IDOK});
  // Starts as true, so the check after the command also fails if the queued call never runs.
  bool stayed = true;
  Drv_Call([&stayed] {
    auto* sheet = Shown<CBrowserAddItemSheet>();
    ASSERT_NE(sheet, nullptr);
    sheet->PressButton(CPropertySheet::PSBTN_OK);
    // A result of -1 means the sheet is still in its modal loop. It is then cancelled, so that
    // Command can return and the failure be reported.
    stayed = sheet->m_nModalResult == -1;
    if (stayed) sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  Command(ID_ADD_ITEM_SHEET);
  EXPECT_FALSE(stayed);
  EXPECT_EQ(Prompts(),
            u"A page memo with that\nname already exists.\nOverwrite?|Cannot save file.|");
  EXPECT_EQ(Python(digest_script, "'" + path + "'"), digest);
  SetFileAttributesW(memo.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Offline: another page shown, the server gone, the memo shows from the
  // file.
  ASSERT_TRUE(Load("second.html"));
  server_.Stop();
  // The browser's own listener from here: it keeps the address bar.
  core_->m_listener = &core_->m_requestListener;
  frame_->ShowLocationBar(TRUE);
  // Run twice, from a page that came over HTTP and from a local file, since the address bar has to
  // change from either to the memo's address.
  auto open_memo = [&] {
    Drv_Call([] {
      CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
      ASSERT_NE(sheet, nullptr);
      CPagememoTree& tree = sheet->m_memos.Tree();
      tree.Expand(tree.GetRootItem(), TVE_EXPAND);
      HTREEITEM item = nullptr;
      // The child is found by its text, not its position, so other entries in the folder do not
      // matter.
      for (HTREEITEM k = tree.GetChildItem(tree.GetRootItem()); k; k = tree.GetNextSiblingItem(k)) {
        if (tree.GetItemText(k) == u"Memo Page") item = k;
      }
      ASSERT_NE(item, nullptr);
      tree.SelectItem(item);
      sheet->PressButton(CPropertySheet::PSBTN_OK);
    });
    Command(ID_FILE_PAGE_MEMO);
    EXPECT_EQ(frame_->m_lastSheetPage, 1) << "opened by the sheet's OK";
    // Waits on the page's text because the memo's address is not spelled out in this test.
    EXPECT_TRUE(RunUntil([&] {
      return Idle() && PageText().find("kept for reading offline") != std::string::npos;
    })) << PageText();
    // The address bar names the memo's page, not the one shown before.
    EXPECT_TRUE(RunUntil([&] { return Dev_Utf16ToUtf8(Shell_GetLocationBarUrl()) == ShownUrl(); }))
        << Dev_Utf16ToUtf8(Shell_GetLocationBarUrl()) << " for " << ShownUrl();
  };
  open_memo();

  // Again from a local page.
  const std::u16string local = u"\\My Documents\\local.html";
  DevHandle h = CreateFileW(local.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char kLocal[] = "<html><body>a local page</body></html>";
  uint32_t done = 0;
  // One less than sizeof leaves the string's terminator out of the file.
  WriteFile(h, kLocal, sizeof kLocal - 1, &done);
  CloseHandle(h);
  ASSERT_EQ(Shell_OpenFile(CString(local.c_str())), 1);
  ASSERT_TRUE(RunUntil([&] {
    return Idle() && PageText().find("a local page") != std::string::npos;
  })) << PageText();
  EXPECT_EQ(Dev_Utf16ToUtf8(Shell_GetLocationBarUrl()), ShownUrl());
  open_memo();
}

TEST_F(CollectionsPage, PropertiesShowProtocolTypeAndSize) {
  Serve();
  ASSERT_TRUE(Load("second.html"));
  std::u16string protocol, type, size, title, address;
  // The texts are copied out while the dialog is up, since its controls are gone once Command
  // returns.
  Drv_Call([&] {
    HWND dialog = GetActiveWindow();
    protocol = ItemText(dialog, IDC_PROP_PROTOCOL);
    type = ItemText(dialog, IDC_PROP_TYPE);
    size = ItemText(dialog, IDC_PROP_SIZE);
    title = ItemText(dialog, IDC_PROP_TITLE);
    address = ItemText(dialog, IDC_PROP_ADDRESS);
    // Posted, not sent, so the dialog closes after this call has returned to the dialog's message
    // loop.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  Command(ID_PAGE_PROPERTIES);
  EXPECT_EQ(protocol, u"HTTP");
  EXPECT_EQ(type, u"text/html");
  // The size in bytes without the terminator: the array is 77 bytes long, so the dialog must show
  // "76".
  EXPECT_EQ(size, Dev_Utf8ToUtf16(std::to_string(sizeof kSecondPage - 1)));
  EXPECT_EQ(title, u"Second");
  EXPECT_EQ(address, Dev_Utf8ToUtf16(Url("second.html")));
}

// ---- Golden screens ----

struct Screen {
  int32_t width, height;
  const char* name;
};

class CollectionScreens : public CollectionsPage, public ::testing::WithParamInterface<Screen> {
 protected:
  // The size must be set before the base SetUp runs, so that the fixture is prepared with it.
  void SetUp() override {
    width_ = GetParam().width;
    height_ = GetParam().height;
    CollectionsPage::SetUp();
  }
};

// Needs no page server: the sheet lists folders and files made here with fixed names, which keeps
// the picture the same from run to run.
TEST_P(CollectionScreens, SheetMatchesItsGoldens) {
  Start();
  Listen();
  // Success is 0 for this call, but 1 for CreateDirectoryW below.
  ASSERT_EQ(Shell_CreateFolderTree(u"\\Windows\\Favorites\\News\\x"), 0);
  for (const char16_t* name :
       {u"\\Windows\\Favorites\\Larkspan.url", u"\\Windows\\Favorites\\Weather.url"}) {
    WriteDeviceFile(name, "[InternetShortcut]\r\nURL=http://127.0.0.1/\r\n");
  }
  ASSERT_EQ(CreateDirectoryW(u"\\My Documents\\Trips"), 1);
  WriteDeviceFile(u"\\My Documents\\Timetable.mht", "memo");
  Drv_RunUntilIdle();
  const std::string size = GetParam().name;
  Drv_Call([size] {
    // Lets the sheet finish its queued painting before the screen is compared; the same is done
    // after the page changes.
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("collections_bookmark_" + size);
    CBrowserOpenItemSheet* sheet = Shell_ShowingItemSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(1);
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("collections_page_memo_" + size);
    // Closing the sheet ends the modal loop and lets the Command below return.
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  Command(ID_FILE_BOOKMARK);
  Drv_Settle();
}

INSTANTIATE_TEST_SUITE_P(Sizes, CollectionScreens,
                         ::testing::Values(Screen{240, 320, "240x320"}, Screen{320, 240, "320x240"},
                                           Screen{480, 640, "480x640"}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           // The size name becomes the last part of the test name, as in
                           // SheetMatchesItsGoldens/s240x320.
                           return std::string("s") + info.param.name;
                         });

}  // namespace
