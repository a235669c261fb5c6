// The Auto-Cruise sheets on a headless screen and a fresh device root: what
// the settings sheet shows of the manager and what its OK stores (folder,
// size limit, defaults, schedule, the index file), the Entries page's
// list, and adding an entry from a page and from a bookmark, with
// the overwrite question and the entry page's refusals. Sheets are driven
// by calls queued before they run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "offline/cruise/cruise_manager.h"
#include "shell/dialogs/bookmarks.h"
#include "shell/dialogs/collections.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/cruise_sheets.h"
#include "shell/dialogs/history_page.h"

namespace {

// Both the module's manager and the second managers the tests build get this folder. The index
// file lies below it, so a second manager on the same folder reads what the first one wrote.
constexpr char16_t kInstall[] = u"\\Program Files\\Larkspan33";

// The display and url members name the same page, once with the umlaut host and once with its
// punycode form. Because they differ, a test can tell which of the two a sheet shows or an entry
// stores.
struct Page {
  std::u16string title = u"Page", display = u"http://b\u00fccher.test/p.html",
                 url = u"http://xn--bcher-kva.test/p.html";
};
// The host callbacks capture nothing, so they reach the test's page through this pointer. SetUp
// points it at the fixture's member and TearDown clears it; the page callback must not run outside
// that span, since it dereferences the pointer unchecked.
Page* g_page = nullptr;

ShellCollectionsHost MakeHost() {
  ShellCollectionsHost host{};
  host.get_page_info_texts = [](CString* title, CString* display, CString* url) {
    *title = CString(g_page->title);
    *display = CString(g_page->display);
    *url = CString(g_page->url);
    return 1;
  };
  host.decode_idn_url = [](const CString& url) {
    CString shown = url;
    shown.Replace(u"xn--bcher-kva", u"b\u00fccher");
    return shown;
  };
  return host;
}

// GetActiveWindow looks at the calling thread's windows and may give null, so the foreground
// window is the fallback.
HWND Active() {
  HWND w = GetActiveWindow();
  return w ? w : GetForegroundWindow();
}

// FromHandlePermanent finds a wrapper that already exists and makes no temporary one. A handle
// without a wrapper and a window of another kind both end as null here, the second through the
// dynamic_cast.
template <typename Sheet>
Sheet* ActiveSheet() {
  return dynamic_cast<Sheet*>(CWnd::FromHandlePermanent(Active()));
}

// Runs `act` on the sheet of that kind once it is up.
template <typename Sheet>
void InSheet(std::function<void(Sheet*)> act) {
  // A sheet runs modally and its call returns only once it has closed, so this has to be queued
  // before the call that opens the sheet.
  Drv_Call([act] {
    Sheet* sheet = ActiveSheet<Sheet>();
    // The assertion leaves just this queued function. The test is marked failed and act is
    // skipped, but the code that opened the window goes on.
    ASSERT_NE(sheet, nullptr) << "the sheet is not up";
    act(sheet);
  });
}

void SetText(CWnd* page, UINT id, const char16_t* text) {
  page->SetDlgItemText(int(id), text);
}

std::u16string Text(CWnd* page, UINT id) {
  CString text;
  page->GetDlgItemText(int(id), text);
  return text.Str();
}

// Sends what a button sends its parent when tapped: id and BN_CLICKED in one word, the control's
// handle in the other. The send returns after the handler has run, including any modal window it
// opens. A check box's state does not change by this, and the id must exist on the page, since the
// control is dereferenced.
void Click(CWnd* page, UINT id) {
  page->SendMessage(WM_COMMAND, MAKELPARAM(id, BN_CLICKED),
                    LPARAM(page->GetDlgItem(int(id))->m_hWnd));
}

// Builds the whole surrounding of a sheet for each test: device root, screen, templates and
// bitmaps, application object, host callbacks, folders and then the module with its manager.
// TearDown takes them away in roughly the reverse order, so nothing is removed while a later piece
// still leans on it.
class CruiseSheets : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    // A resource set takes one template array, so the three tables are joined into one vector.
    // Each function returns its table and writes the number of items to n.
    for (auto templates : {Shell_CruiseSheetTemplates, Shell_FileDialogTemplates,
                           Shell_CollectionTemplates}) {
      int32_t n = 0;
      const AfxDialogTemplate* t = templates(&n);
      templates_.insert(templates_.end(), t, t + n);
    }
    int32_t n = 0;
    const AfxBitmapResource* b = Shell_FileDialogBitmaps(&n);
    bitmaps_.assign(b, b + n);
    b = Shell_CollectionBitmaps(&n);
    bitmaps_.insert(bitmaps_.end(), b, b + n);
    // The set keeps raw pointers into the two vectors. They must be full before this line, because
    // a later insert could move their storage, and they are members so that they last as long as
    // the set is in use.
    resources_ = {u"cruise.exe", nullptr, 0, templates_.data(), int32_t(templates_.size()),
                  nullptr, 0, bitmaps_.data(), int32_t(bitmaps_.size())};
    Afx_SetProgramResources(&resources_);
    app_ = std::make_unique<CWinApp>(u"Larkspan33");
    app_->SetRegistryKey(u"ORVANE");
    g_page = &page_;
    host_ = MakeHost();
    // The pointer goes to a member of the fixture, which is why TearDown resets it before the
    // object ends.
    Shell_SetCollectionsHost(&host_);
    documents_ = Shell_GetMyDocumentsPath();
    ASSERT_FALSE(documents_.IsEmpty());
    // The folders above the last name are what gets made, so the \x merely stands in the place of
    // a file name. The documents folder and the install folder must be there before the module
    // starts.
    Shell_CreateFolderTree(documents_ + u"\\x");
    Shell_CreateFolderTree(CString(kInstall) + u"\\x");
    Cruise_InitModule(kInstall, documents_);
    manager_ = Cruise_Manager();
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    // The module goes first, while the application object, the screen and the device root it was
    // started on are still there.
    Cruise_TermModule();
    Shell_SetCollectionsHost(nullptr);
    g_page = nullptr;
    app_.reset();
    Afx_SetProgramResources(nullptr);
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  // The texts of the boxes shown since the last call.
  std::vector<std::u16string> Prompts() {
    std::vector<std::u16string> out;
    const std::vector<DrvPrompt>& all = Drv_Prompts();
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(all[i].text);
    // The driver's list keeps growing through a test, so the position is remembered instead of
    // clearing it. A call whose result is dropped therefore skips the boxes shown so far.
    seen_ = all.size();
    return out;
  }
  std::vector<std::u16string> Addresses() {
    std::vector<std::u16string> out;
    for (const CAutoCruiseEntry& e : manager_->Entries()) out.push_back(e.address.Str());
    return out;
  }

  Page page_;
  ShellCollectionsHost host_{};
  std::unique_ptr<CWinApp> app_;
  CString documents_;
  // Belongs to the module, not to the fixture. After Cruise_TermModule it must be fetched again,
  // as the index test does.
  CAutoCruiseManager* manager_ = nullptr;
  size_t seen_ = 0;
  std::vector<AfxDialogTemplate> templates_;
  std::vector<AfxBitmapResource> bitmaps_;
  AfxResourceSet resources_{};
};

TEST_F(CruiseSheets, SettingsSheetShowsTheManagerInFivePages) {
  manager_->m_sizeLimitKb = 1000;
  manager_->m_defaultDepth = 2;
  // The four low bits belong to the Filter page: 0x1 and 0x8 give the checks {1, 0, 0, 1} expected
  // below. 0x20 and 0x200 are the two ticks expected on the Link page, and 0x10 for external links
  // stays clear.
  manager_->SetDefaultFlags(0x1 | 0x8 | 0x20 | 0x200);
  InSheet<CAutoCruiseOptionSheet>([this](CAutoCruiseOptionSheet* sheet) {
    ASSERT_EQ(sheet->GetPageCount(), 5);
    const char16_t* captions[] = {u"Entries", u"Storage", u"Filter", u"Link", u"Schedule"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sheet->GetPage(i)->m_strCaption.Str(), captions[i]);
    // In MFC a property page gets its window when it is first activated, so its controls can be
    // read only after this. The captions above are plain members and need no window.
    sheet->SetActivePage(1);
    EXPECT_EQ(Text(&sheet->m_file, IDC_CRUISE_LOCATION), (documents_ + u"\\psv").Str());
    EXPECT_EQ(Text(&sheet->m_file, IDC_CRUISE_LIMIT), u"1000") << "shown as stored";
    // 1000 / 128 is 7.8, rounded down to step 7. Seven steps alone would be 896, so filling this
    // box must not write its own value back over the 1000 in the limit box.
    EXPECT_EQ(Text(&sheet->m_file, IDC_CRUISE_LIMIT_STEPS), u"7");
    sheet->SetActivePage(2);
    const std::vector<int> filter = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sheet->m_filter.m_checks[i], filter[size_t(i)]) << i;
    EXPECT_EQ(sheet->m_filter.IsDlgButtonChecked(IDC_CRUISE_NO_PLUGINS), BST_CHECKED);
    sheet->SetActivePage(3);
    EXPECT_EQ(Text(&sheet->m_link, IDC_CRUISE_DEPTH), u"2");
    EXPECT_EQ(sheet->m_link.IsDlgButtonChecked(IDC_CRUISE_NO_UPPER), BST_CHECKED);
    EXPECT_EQ(sheet->m_link.IsDlgButtonChecked(IDC_CRUISE_NO_ROBOTS_TXT), BST_CHECKED);
    EXPECT_EQ(sheet->m_link.IsDlgButtonChecked(IDC_CRUISE_NO_EXTERNAL), BST_UNCHECKED);
    // The arrows move the limit by 128 KB.
    sheet->SetActivePage(1);
    // No arrow is tapped here; changing the text of the step box is enough to have the limit
    // worked out anew, 9 * 128 = 1152.
    SetText(&sheet->m_file, IDC_CRUISE_LIMIT_STEPS, u"9");
    EXPECT_EQ(Text(&sheet->m_file, IDC_CRUISE_LIMIT), u"1152");
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  // The result is 1 although the sheet was cancelled, so it does not tell OK from Cancel. Only the
  // manager's values show whether something was stored.
  EXPECT_EQ(Cruise_ShowOptionSheet(), 1);
  EXPECT_EQ(manager_->m_sizeLimitKb, 1000) << "Cancel stores nothing";
}

TEST_F(CruiseSheets, OkStoresTheCorrectedSettingsAndWritesTheIndex) {
  // Makes \notes a plain file, so that the last case types the path of a file where a folder is
  // wanted.
  WriteDeviceFile(documents_ + u"\\notes", "x");
  struct Case {
    const char* what;
    const char16_t* limit;
    int32_t stored_limit;
    std::u16string typed, folder;  // below the documents folder
  };
  // In the second case the characters ?, * and : are dropped while the backslash between the names
  // stays, so \a?b*c\d:e becomes \abc\de. In the third the file's name is cut off and the
  // documents folder itself is left, hence the empty expected folder.
  const Case cases[] = {
      {"a typed 4000 stops at 2048", u"4000", 2048, u"\\saved", u"\\saved"},
      {"0 is the default 512", u"0", 512, u"\\a?b*c\\d:e", u"\\abc\\de"},
      {"a file gives its folder", u"700", 700, u"\\notes", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string typed = documents_.Str() + c.typed;
    // Capturing by reference is fine here, since the call runs inside Cruise_ShowOptionSheet
    // below, while typed and c still exist.
    InSheet<CAutoCruiseOptionSheet>([&](CAutoCruiseOptionSheet* sheet) {
      sheet->SetActivePage(1);
      SetText(&sheet->m_file, IDC_CRUISE_LIMIT, c.limit);
      SetText(&sheet->m_file, IDC_CRUISE_LOCATION, typed.c_str());
      sheet->SetActivePage(2);
      sheet->m_filter.CheckDlgButton(IDC_CRUISE_NO_SCRIPT, BST_CHECKED);
      sheet->SetActivePage(3);
      SetText(&sheet->m_link, IDC_CRUISE_DEPTH, u"3");
      sheet->m_link.CheckDlgButton(IDC_CRUISE_NO_META_ROBOTS, BST_CHECKED);
      sheet->PressButton(CPropertySheet::PSBTN_OK);
    });
    EXPECT_EQ(Cruise_ShowOptionSheet(), 1);
    EXPECT_EQ(manager_->m_sizeLimitKb, c.stored_limit);
    EXPECT_EQ(manager_->GetSaveFolder().Str(), documents_.Str() + c.folder);
    // Neither \saved nor \abc\de existed before, so this holds only if storing the setting also
    // makes the folder, with its parent where needed.
    EXPECT_TRUE(Shell_IsDirectory(manager_->GetSaveFolder()));
    EXPECT_EQ(manager_->m_defaultDepth, 3);
    // The script tick gives 0x4 and the meta robots tick 0x100. The comparison is exact, so a page
    // that set a bit of its own would fail here. Later cases start with both ticks already on and
    // must end with the same value.
    EXPECT_EQ(manager_->GetDefaultFlags(), 0x4u | 0x100u);
    // The index holds what the sheet stored.
    CAutoCruiseManager again(kInstall, documents_);
    // The second manager has read the index from disk and shares no memory with the first, so
    // these lines check the written file.
    EXPECT_EQ(again.m_sizeLimitKb, c.stored_limit);
    EXPECT_EQ(again.GetSaveFolder().Str(), manager_->GetSaveFolder().Str());
    EXPECT_EQ(again.GetDefaultFlags(), 0x104u);
  }
}

TEST_F(CruiseSheets, SchedulePageStoresTheProfileAndWarnsWithoutDays) {
  // On, 7:25, second and last day. The days count from Monday at index 0, and 25 minutes is entry
  // 5 of a list in steps of five, which the first case checks before it changes anything.
  Cruise_WriteSchedule({1, 7, 25, {0, 1, 0, 0, 0, 0, 1}});
  struct Case {
    const char* what;
    bool regular;
    int hour, minute_step;
    std::vector<int> days;
    size_t warnings;
  };
  // The last case switches the schedule off but still picks an hour, a minute and a day, to show
  // that these are kept and not cleared.
  const Case cases[] = {
      {"weekdays at 23:55", true, 23, 11, {1, 1, 1, 1, 1, 0, 0}, 0},
      {"on without days: told, stored anyway", true, 6, 0, {0, 0, 0, 0, 0, 0, 0}, 1},
      {"off", false, 0, 1, {0, 0, 0, 0, 0, 0, 1}, 0},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InSheet<CAutoCruiseOptionSheet>([&, first](CAutoCruiseOptionSheet* sheet) {
      sheet->SetActivePage(4);
      CAutoCruiseOptionSchedule* page = &sheet->m_schedule;
      CWnd* hours = page->GetDlgItem(IDC_CRUISE_HOUR);
      CWnd* minutes = page->GetDlgItem(IDC_CRUISE_MINUTE);
      ASSERT_EQ(hours->SendMessage(CB_GETCOUNT), 24);
      ASSERT_EQ(minutes->SendMessage(CB_GETCOUNT), 12);
      // Only the first case still meets the schedule written above; the later ones open on what
      // the case before them stored.
      if (first) {
        char16_t text[8] = {};
        hours->SendMessage(CB_GETLBTEXT, 7, reinterpret_cast<LPARAM>(text));
        // Hours below ten are padded with a blank to two places.
        EXPECT_EQ(std::u16string(text), u" 7");
        minutes->SendMessage(CB_GETLBTEXT, 11, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::u16string(text), u"55");
        EXPECT_EQ(hours->SendMessage(CB_GETCURSEL), 7);
        EXPECT_EQ(minutes->SendMessage(CB_GETCURSEL), 5);
        EXPECT_EQ(page->IsDlgButtonChecked(IDC_CRUISE_MONDAY + 6), BST_CHECKED);
      }
      // CheckDlgButton sets the mark without notifying the page. The Click after it runs the
      // handler that enables or disables the hour, minute and day controls to match, so the mark
      // has to be set first.
      page->CheckDlgButton(IDC_CRUISE_REGULAR, c.regular ? BST_CHECKED : BST_UNCHECKED);
      Click(page, IDC_CRUISE_REGULAR);
      EXPECT_EQ(hours->IsWindowEnabled() != FALSE, c.regular);
      EXPECT_EQ(page->GetDlgItem(IDC_CRUISE_MONDAY + 3)->IsWindowEnabled() != FALSE, c.regular);
      // CB_SETCURSEL works on a disabled combo box too, so the same steps serve the case that is
      // off.
      hours->SendMessage(CB_SETCURSEL, WPARAM(c.hour));
      minutes->SendMessage(CB_SETCURSEL, WPARAM(c.minute_step));
      for (int d = 0; d < 7; ++d)
        page->CheckDlgButton(int(IDC_CRUISE_MONDAY + UINT(d)),
                             c.days[size_t(d)] ? BST_CHECKED : BST_UNCHECKED);
      sheet->PressButton(CPropertySheet::PSBTN_OK);
    });
    first = false;
    Cruise_ShowOptionSheet();
    const std::vector<std::u16string> told = Prompts();
    // Must stop the test on a mismatch, because told[0] is read next.
    ASSERT_EQ(told.size(), c.warnings);
    if (c.warnings) {
      EXPECT_EQ(told[0], kCruiseNoDays);
    }
    CruiseSchedule back{};
    Cruise_ReadSchedule(&back);
    EXPECT_EQ(back.enabled, c.regular ? 1 : 0);
    EXPECT_EQ(back.hour, c.hour);
    // The list position times five is the minute: position 11 is stored as 55 and position 1 as 5.
    EXPECT_EQ(back.minute, c.minute_step * 5);
    for (int d = 0; d < 7; ++d) EXPECT_EQ(back.days[d], c.days[size_t(d)]) << d;
  }
}

TEST_F(CruiseSheets, EntriesPageListsSortsEditsAndDeletes) {
  // After title and address come depth, flags and the tick. The titles run Alpha, beta, gamma
  // while their addresses run c, b, a, and the order of adding fits neither, so each sort below
  // gives a different list.
  manager_->AddEntry(u"beta", u"http://b.test/", 1, 0, 1, 0);
  manager_->AddEntry(u"Alpha", u"http://c.test/", 2, 0x10, 0, 0);
  manager_->AddEntry(u"gamma", u"http://a.test/", 0, 0, 0, 0);
  auto rows = [](CAutoCruiseListCtrl& list, int column) {
    std::vector<std::u16string> out;
    for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(list.GetItemText(i, column).Str());
    return out;
  };
  InSheet<CAutoCruiseOptionSheet>([&](CAutoCruiseOptionSheet* sheet) {
    CAutoCruiseListCtrl& list = sheet->m_list.List();
    EXPECT_EQ(rows(list, 0), (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}))
        << "by title, letter case aside";
    EXPECT_EQ(list.GetCheck(1), TRUE);
    EXPECT_EQ(list.GetCheck(0), FALSE);
    // A tap on a heading sorts it the other way round first.
    NMLISTVIEW tap{};
    // Builds the notification that a tap on the address heading would send. It is sent, not
    // posted, so the rows are already in their new order when they are read.
    tap.hdr = {list.m_hWnd, IDC_CRUISE_LIST, LVN_COLUMNCLICK};
    tap.iSubItem = 1;
    sheet->m_list.SendMessage(WM_NOTIFY, IDC_CRUISE_LIST, reinterpret_cast<LPARAM>(&tap));
    EXPECT_EQ(rows(list, 1),
              (std::vector<std::u16string>{u"http://c.test/", u"http://b.test/", u"http://a.test/"}));
    sheet->m_list.SendMessage(WM_NOTIFY, IDC_CRUISE_LIST, reinterpret_cast<LPARAM>(&tap));
    EXPECT_EQ(rows(list, 1),
              (std::vector<std::u16string>{u"http://a.test/", u"http://b.test/", u"http://c.test/"}));
    // Edit: the entry sheet shows the entry; its OK changes it.
    list.SetCheck(0, TRUE);  // gamma, stored before the sheet opens
    // The row follows from the second tap: by rising address the list is gamma, beta, Alpha.
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);  // Alpha
    // Queued from within a running call, so it waits for the entry sheet that the Edit click below
    // opens. That click returns only after this function has pressed OK.
    InSheet<CAutoCruiseEntrySheet>([](CAutoCruiseEntrySheet* entry) {
      EXPECT_EQ(Text(&entry->m_entry, IDC_CRUISE_TITLE), u"Alpha");
      EXPECT_EQ(Text(&entry->m_entry, IDC_CRUISE_URL), u"http://c.test/");
      SetText(&entry->m_entry, IDC_CRUISE_TITLE, u"Alpha two");
      // The entry sheet has its link page at index 2, whereas the settings sheet has it at 3.
      entry->SetActivePage(2);
      EXPECT_EQ(Text(&entry->m_link, IDC_CRUISE_DEPTH), u"2");
      EXPECT_EQ(entry->m_link.IsDlgButtonChecked(IDC_CRUISE_NO_EXTERNAL), BST_CHECKED);
      entry->m_link.CheckDlgButton(IDC_CRUISE_NO_LOWER, BST_CHECKED);
      entry->PressButton(CPropertySheet::PSBTN_OK);
    });
    Click(&sheet->m_list, IDC_CRUISE_EDIT);
    // The list was ordered by address before the edit and is ordered by title after it. The
    // deletion below relies on this, as it takes beta to be row 1.
    EXPECT_EQ(rows(list, 0), (std::vector<std::u16string>{u"Alpha two", u"beta", u"gamma"}));
    // Delete asks; Cancel keeps the entry, OK removes it.
    for (int answer : {IDCANCEL, IDOK}) {
      list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);  // beta
      // The question box is modal inside the click, so its answer has to be waiting beforehand.
      Drv_AnswerPrompts({answer});
      Click(&sheet->m_list, IDC_CRUISE_DELETE);
    }
    EXPECT_EQ(rows(list, 0), (std::vector<std::u16string>{u"Alpha two", u"gamma"}));
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  Cruise_ShowOptionSheet();
  EXPECT_EQ(Prompts(), (std::vector<std::u16string>{kCruiseDeleteItem, kCruiseDeleteItem}));
  // Stops here on a wrong count, because front and back are undefined on an empty list.
  ASSERT_EQ(manager_->Entries().size(), 2u);
  const CAutoCruiseEntry& alpha = manager_->Entries().front();
  EXPECT_EQ(alpha.title.Str(), u"Alpha two");
  EXPECT_EQ(alpha.depth, 2);
  // The entry came with 0x10 and the tick for lower links added 0x40; the old flag must survive
  // the edit.
  EXPECT_EQ(alpha.flags, 0x50u);
  EXPECT_EQ(alpha.enabled, 0) << "its check stays";
  EXPECT_EQ(manager_->Entries().back().enabled, 1) << "gamma's tick is stored";
}

// Titles sort as the user reads them: letter case and the kana type
// (hiragana or katakana) aside.
TEST_F(CruiseSheets, EntriesSortWithoutRegardToKanaType) {
  // By code point U+3042 comes before U+30A2, so a plain comparison would keep this entry first.
  // With the kana type ignored the first letters are equal and the second decides, a before b. The
  // order of adding is the wrong one as well, so an unsorted list fails too.
  manager_->AddEntry(u"\u3042b", u"http://b.test/", 0, 0, 0, 0);  // hiragana a, then b
  manager_->AddEntry(u"\u30a2a", u"http://a.test/", 0, 0, 0, 0);  // katakana a, then a
  InSheet<CAutoCruiseOptionSheet>([&](CAutoCruiseOptionSheet* sheet) {
    CAutoCruiseListCtrl& list = sheet->m_list.List();
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0).Str(), u"\u30a2a");
    EXPECT_EQ(list.GetItemText(1, 0).Str(), u"\u3042b");
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  Cruise_ShowOptionSheet();
}

TEST_F(CruiseSheets, AddingAPageAsksBeforeOverwritingAndRefusesBadEntries) {
  struct Case {
    const char* what;
    const char16_t* existing;                 // an entry's address before, or null
    std::vector<std::vector<const char16_t*>> tries;  // title and address typed, per OK
    std::vector<int32_t> answers;             // of the message boxes
    // Tells that the user went through with OK, not that the list changed: the case with the
    // edited address expects 1 and yet an unchanged list.
    int result;
    std::vector<std::u16string> told, addresses;
  };
  // The cases keep pointers into this string, so it must outlive them. It is the display form,
  // since that is how addresses are stored and compared, although the page is handed over in
  // punycode.
  const std::u16string shown = u"http://b\u00fccher.test/p.html";
  // In the fourth case the question appears although the typed address is new, so it goes by the
  // page's own address. In the last one each refusal leaves the sheet up for the next queued try,
  // and the third address is accepted with its blanks and tab trimmed.
  const Case cases[] = {
      {"a new page is appended, unticked", nullptr, {{nullptr, nullptr}}, {}, 1, {},
       {shown}},
      {"the same page: Cancel keeps the entry", shown.c_str(), {{u"New", nullptr}}, {IDCANCEL}, 0,
       {kCruiseOverwrite}, {shown}},
      {"the same page: OK replaces it", shown.c_str(), {{u"New", nullptr}}, {IDOK}, 1,
       {kCruiseOverwrite}, {shown}},
      {"an address edited to match no entry, after the question, adds nothing", shown.c_str(),
       {{nullptr, u"http://other.test/"}}, {IDOK}, 1, {kCruiseOverwrite}, {shown}},
      {"an empty title and a bad address keep the sheet open", nullptr,
       {{u"", nullptr}, {u"T", u"ftp://x.test/"}, {u"T", u" \thttps://x.test/ "}}, {}, 1,
       {kCruiseInvalidName, kCruiseInvalidAddress}, {u"https://x.test/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->RemoveAllEntries();
    // Depth 4, flag 0x1 and a set tick all differ from the defaults set next, so the old entry's
    // values cannot pass for those of a new one.
    if (c.existing) manager_->AddEntry(u"Old", c.existing, 4, 0x1, 1, 0);
    manager_->m_defaultDepth = 1;
    manager_->SetDefaultFlags(0x200);
    for (size_t i = 0; i < c.tries.size(); ++i) {
      // Copied and captured by value, because these locals of the loop body are gone when the
      // queued call runs after the loop.
      const auto typed = c.tries[i];
      const bool first = i == 0;
      InSheet<CAutoCruiseEntrySheet>([typed, first](CAutoCruiseEntrySheet* sheet) {
        CAutoCruiseOptionEntry* page = &sheet->m_entry;
        // Only the first try sees the suggested texts; on later ones the sheet still holds what
        // was typed before.
        if (first) {
          EXPECT_EQ(Text(page, IDC_CRUISE_TITLE), u"Page");
          EXPECT_EQ(Text(page, IDC_CRUISE_URL), u"http://b\u00fccher.test/p.html")
              << "the display form";
        }
        if (typed[0]) SetText(page, IDC_CRUISE_TITLE, typed[0]);
        if (typed[1]) SetText(page, IDC_CRUISE_URL, typed[1]);
        sheet->PressButton(CPropertySheet::PSBTN_OK);
      });
    }
    // Empty for the last case, although two refusal boxes appear there: a box without a queued
    // answer still closes.
    Drv_AnswerPrompts(c.answers);
    EXPECT_EQ(Cruise_AddPageEntry(CString(page_.title), CString(page_.url)), c.result);
    EXPECT_EQ(Prompts(), c.told);
    EXPECT_EQ(Addresses(), c.addresses);
    // Needs at least one entry, which holds because no case expects an empty list.
    const CAutoCruiseEntry& last = manager_->Entries().back();
    if (c.result && !c.existing) {
      EXPECT_EQ(last.enabled, 0);
      EXPECT_EQ(last.depth, 1);
      EXPECT_EQ(last.flags, 0x200u);
    }
  }
  // What was added is in the index.
  CAutoCruiseManager again(kInstall, documents_);
  // The last case cleared the list before it added its entry, so exactly one may be on file.
  ASSERT_EQ(again.Entries().size(), 1u);
  EXPECT_EQ(again.Entries().front().address.Str(), u"https://x.test/");
}

// An index that could not be read whole is moved aside before the next
// write; when that (or the write) fails, the user is told at once, on both
// occasions that write it, instead of the entry living only in memory.
TEST_F(CruiseSheets, AnIndexThatCannotBeWrittenIsTold) {
  const CString index = CString(kInstall) + u"\\autocruise\\qz3am.adm";
  struct Case {
    const char* what;
    bool damaged;  // the index holds a count of 5 and nothing more
    bool blocked;  // a folder stands where the damaged file would go
    std::vector<std::u16string> told;
  };
  const std::vector<std::u16string> cannot = {u"Cannot save file."};
  const Case cases[] = {
      {"a sound index is written", false, false, {}},
      {"a damaged index is moved aside", true, false, {}},
      {"a damaged index that cannot be moved aside", true, true, cannot},
  };
  for (const Case& c : cases) {
    for (const bool from_page : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (from_page ? ", adding a page" : ", the settings' OK"));
      // Stopping the module lets the manager start again on the file prepared below, as the index
      // is read when a manager is made.
      Cruise_TermModule();
      // RemoveDirectoryW takes only an empty folder, so the file inside goes first. The name can
      // also be a plain file left by an earlier round, hence the DeleteFileW after it; the calls
      // that do not apply simply fail.
      DeleteFileW(index + u".damaged\\kept");
      RemoveDirectoryW(index + u".damaged");
      DeleteFileW(index + u".damaged");
      DeleteFileW(index);
      // The length is given because the text has zero bytes: without it the string would end after
      // the first byte. The four bytes are the number 5 in little-endian order.
      if (c.damaged) WriteDeviceFile(index, std::string("\x05\0\0\0", 4));
      if (c.blocked) {
        ASSERT_TRUE(CreateDirectoryW(index + u".damaged"));
        // A file inside keeps the folder from being replaced as an empty one could be.
        WriteDeviceFile(index + u".damaged\\kept", "x");
      }
      Cruise_InitModule(kInstall, documents_);
      manager_ = Cruise_Manager();
      // With a sound case there is no index at all, and a missing file does not count as a failed
      // load.
      ASSERT_EQ(manager_->IndexLoadFailed(), c.damaged ? 1 : 0);
      Prompts();
      if (from_page) {
        InSheet<CAutoCruiseEntrySheet>([](CAutoCruiseEntrySheet* sheet) {
          sheet->PressButton(CPropertySheet::PSBTN_OK);
        });
        // The result stays 1 even when the index cannot be written; the box is what carries the
        // failure.
        EXPECT_EQ(Cruise_AddPageEntry(CString(page_.title), CString(page_.url)), 1);
      } else {
        // Gives the settings' OK something to write, so that both ways should leave one entry on
        // file.
        manager_->AddEntry(u"Kept", u"http://kept.test/", 1, 0, 1, 0);
        InSheet<CAutoCruiseOptionSheet>([](CAutoCruiseOptionSheet* sheet) {
          sheet->PressButton(CPropertySheet::PSBTN_OK);
        });
        EXPECT_EQ(Cruise_ShowOptionSheet(), 1);
      }
      EXPECT_EQ(Prompts(), c.told);
      // What was not told is on file.
      CAutoCruiseManager again(kInstall, documents_);
      // When saving failed, the damaged index is still in place and yields no entries.
      EXPECT_EQ(again.Entries().size(), c.told.empty() ? 1u : 0u);
    }
  }
}

TEST_F(CruiseSheets, DeleteAllRemovesTheSavedPagesAfterAsking) {
  const CString folder = manager_->GetSaveFolder();
  for (int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    // The index and the two scheme folders are what the deletion must take. keep.txt stands for a
    // file of the user's in the same folder, which must stay in both rounds.
    WriteDeviceFile(folder + u"\\qz3psc.dat", "index");
    Shell_CreateFolderTree(folder + u"\\http\\h\\x");
    WriteDeviceFile(folder + u"\\http\\h\\a.mht", "page");
    Shell_CreateFolderTree(folder + u"\\https\\x");
    WriteDeviceFile(folder + u"\\keep.txt", "mine");
    InSheet<CAutoCruiseOptionSheet>([answer](CAutoCruiseOptionSheet* sheet) {
      sheet->SetActivePage(1);
      Drv_AnswerPrompts({answer});
      Click(&sheet->m_file, IDC_CRUISE_DELETE_ALL);
      // The sheet is left with Cancel on purpose: the pages are deleted at the click, and leaving
      // the sheet this way does not bring them back.
      sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
    });
    Cruise_ShowOptionSheet();
    EXPECT_EQ(Prompts(), std::vector<std::u16string>{kCruiseDeleteAll});
    const bool kept = answer == IDCANCEL;
    EXPECT_EQ(Exists(folder + u"\\qz3psc.dat"), kept);
    EXPECT_EQ(Exists(folder + u"\\http"), kept);
    EXPECT_EQ(Exists(folder + u"\\https"), kept);
    EXPECT_TRUE(Exists(folder + u"\\keep.txt"));
  }
}

TEST_F(CruiseSheets, ABookmarkAddsItsShortcutToAutoCruise) {
  const CString favorites = Shell_GetFavoritesPath();
  Shell_CreateFolderTree(favorites + u"\\x");
  // The entry's title is expected to be the file's name without its extension, and its address the
  // URL line.
  WriteDeviceFile(favorites + u"\\Daily news.url",
                  "[InternetShortcut]\r\nURL=http://news.test/today\r\n");
  WriteDeviceFile(favorites + u"\\broken.url", "nothing here");
  const auto accept = [] {
    InSheet<CAutoCruiseEntrySheet>(
        [](CAutoCruiseEntrySheet* sheet) { sheet->PressButton(CPropertySheet::PSBTN_OK); });
  };
  {
    CFileIconList icons;
    CBookmark page;
    CBrowserPropertySheet sheet(u"", nullptr, 0);
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    CBookmarkTree& tree = page.Tree();
    // An unreadable shortcut opens nothing; a bookmark its entry sheet.
    for (const char16_t* path : {u"\\broken.url", u"\\Daily news.url"}) {
      tree.ExpandPath(tree.GetRoot() + path);
      HTREEITEM item = tree.GetChildItem(tree.GetRootItem());
      // Looks through the children of the root for the one with the wanted path, as the order of
      // the entries is not assumed.
      while (item != nullptr && tree.GetEntryPath(item).Str() != (tree.GetRoot() + path).Str())
        item = tree.GetNextSiblingItem(item);
      ASSERT_NE(item, nullptr) << Dev_Utf16ToUtf8((tree.GetRoot() + path).Str());
      tree.SelectItem(item);
      // Index 0 is the backslash, so this picks the Daily news path. For the broken shortcut no
      // sheet opens, and an accept queued for it would find no sheet to act on.
      if (path[1] == u'D') accept();
      tree.SendMessage(WM_COMMAND, ID_ADD_CRUISE);
    }
    sheet.DestroyWindow();
  }
  // One entry in total also shows that the broken shortcut added nothing.
  ASSERT_EQ(manager_->Entries().size(), 1u);
  EXPECT_EQ(manager_->Entries().front().title.Str(), u"Daily news");
  EXPECT_EQ(manager_->Entries().front().address.Str(), u"http://news.test/today");
}

}  // namespace
