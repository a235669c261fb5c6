// The options sheet and its pages on the headless screen, without an
// engine: what each page shows of the preferences, what OK stores and
// Cancel leaves, the enabling rules, the number boxes' corrections, the
// cache folder's cleaning and move, the sub-dialogs and the settings run's
// restart notice.
#include "shell/option_sheet.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "device/files.h"
#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/registry.h"
#include "device/system.h"
#include "device/ui/driver.h"
#include "base/strings.h"
#include "device/dates.h"
#include "device/ui/font.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "shell/browser_app.h"
#include "shell/option_dialogs.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/resources.h"
#include "shell/tests/fixture.h"

namespace {

// The values double as page indexes: Open hands them to SetActivePage and GetPage. Their order
// therefore has to match the order of the sheet's pages, which
// SheetHoldsSevenPagesAndOpensOnGeneral pins by caption. A page added or moved needs a change here
// and in that list of titles.
enum Tab : int {
  kGeneral = 0,
  kView = 1,
  kNetwork = 2,
  kHelper = 3,
  kSecurity = 4,
  kDialog = 5,
  kMisc = 6,
};

// Gives each test an application object with its preferences loaded and room for one sheet. The
// tests work the controls through messages, then compare what the Shell_Get functions return. A
// page belongs to its sheet and stays readable after OK or Cancel, until the next Open replaces
// the sheet; several tests read a page's change flags in that interval.
class OptionPages : public ShellTest {
 protected:
  // The resources are set before the application and its sheets are made, and the application's
  // name and registry key before m_prefs.Load(). Keep that order, so that the load runs with the
  // names already in place.
  void SetUp() override {
    ShellTest::SetUp();
    Afx_SetProgramResources(Shell_Resources());
    app_ = std::make_unique<CBrowserApp>();
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
    app_->m_prefs.Load();
  }
  // Undoes SetUp backwards: the sheet goes while the application and the program resources still
  // exist, then the application, then the resources, and the base fixture last.
  void TearDown() override {
    sheet_.reset();
    app_.reset();
    Afx_SetProgramResources(nullptr);
    ShellTest::TearDown();
  }
  // A fresh sheet, made on screen, showing the tab.
  CPropertyPage* Open(Tab tab) {
    // The new sheet is constructed before the assignment destroys the old one. Page pointers from
    // an earlier Open dangle from here on, so a test that opens a page again has to take the new
    // pointer.
    sheet_ = std::make_unique<CBrowserOptionSheet>(u"", nullptr, 0);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so don't
    // compile in a function that returns a page.
    EXPECT_TRUE(sheet_->Create());
    // A page has no window until it is first shown, so this call has to come before a test touches
    // the page's controls.
    sheet_->SetActivePage(tab);
    return sheet_->GetPage(tab);
  }
  void Ok() { sheet_->PressButton(CPropertySheet::PSBTN_OK); }
  void Cancel() { sheet_->PressButton(CPropertySheet::PSBTN_CANCEL); }
  // Does both halves of a user's click: CheckDlgButton only changes the box, and the BN_CLICKED
  // notice then runs the dialog's handler. Tests that want the box changed without the handler
  // call CheckDlgButton alone. Neither half looks at whether the box is enabled, so a greyed box
  // can be ticked too.
  static void Tick(CWnd* dialog, UINT id, bool on) {
    dialog->CheckDlgButton(int(id), on ? BST_CHECKED : BST_UNCHECKED);
    // WM_COMMAND carries the control's id in the low word of its first argument and the notice
    // code in the high word, which is what MAKELPARAM packs here; the second argument is the
    // control's window.
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, BN_CLICKED),
                        LPARAM(dialog->GetDlgItem(int(id))->m_hWnd));
  }
  // For push buttons, which have no state to set: only the notice is sent. When the button opens a
  // modal dialog the call doesn't return until that dialog closes, so whatever is to happen inside
  // must be queued beforehand.
  static void Click(CWnd* dialog, UINT id) {
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, BN_CLICKED),
                        LPARAM(dialog->GetDlgItem(int(id))->m_hWnd));
  }
  static bool Ticked(const CWnd* dialog, UINT id) {
    return dialog->IsDlgButtonChecked(int(id)) == BST_CHECKED;
  }
  // The control must exist, as the result of GetDlgItem is used unchecked. For a box that may be
  // absent, ViewKinsokuBoxForJapaneseUsers asks GetDlgItem itself first.
  static bool Enabled(const CWnd* dialog, UINT id) {
    return dialog->GetDlgItem(int(id))->IsWindowEnabled() != FALSE;
  }
  static std::u16string Text(const CWnd* dialog, UINT id) {
    CString text;
    dialog->GetDlgItemText(int(id), text);
    return text.Str();
  }
  // Talks to the control directly, past the dialog. Messages such as CB_SETCURSEL don't notify the
  // parent, so a selection set this way is seen only by code that reads the list later, for
  // instance at OK.
  static LRESULT Send(CWnd* dialog, UINT id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return dialog->GetDlgItem(int(id))->SendMessage(message, wparam, lparam);
  }
  static int Count(CWnd* dialog, UINT id) { return int(Send(dialog, id, CB_GETCOUNT)); }
  static int Selected(CWnd* dialog, UINT id) { return int(Send(dialog, id, CB_GETCURSEL)); }
  // Selects an entry as the user does: the selection, then its notices.
  static void Choose(CWnd* dialog, UINT id, int index) {
    // An index of -1 clears the selection, as CB_SETCURSEL defines it; the two notices below still
    // follow.
    Send(dialog, id, CB_SETCURSEL, WPARAM(index));
    const LPARAM control = LPARAM(dialog->GetDlgItem(int(id))->m_hWnd);
    // Both notices are sent since CB_SETCURSEL sends none by itself; a handler attached to either
    // of them then runs.
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, CBN_SELCHANGE), control);
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, CBN_SELENDOK), control);
  }
  // Sends the notice an edit box gives when the focus leaves it, without moving the focus.
  // Corrections made on leaving a box, such as that of the cache size, hang on it.
  static void Leave(CWnd* dialog, UINT id) {
    dialog->SendMessage(WM_COMMAND, MAKELPARAM(id, EN_KILLFOCUS),
                        LPARAM(dialog->GetDlgItem(int(id))->m_hWnd));
  }
  static void PutFile(const CString& path, const char* bytes) {
    // CREATE_ALWAYS empties a file that exists already, so the result holds just the bytes given,
    // up to their terminating null.
    DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    // A failure here ends only PutFile, not the test that called it; the test is marked failed but
    // runs on.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write " << Dev_Utf16ToUtf8(path.Str());
    uint32_t done = 0;
    ::WriteFile(file, bytes, uint32_t(std::strlen(bytes)), &done);
    CloseHandle(file);
  }
  // True for a folder as well as for a file, since only the presence of attributes is looked at.
  static bool Exists(const CString& path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  }
  std::unique_ptr<CBrowserApp> app_;
  // Declared after app_, so that it would be destroyed before it even without the explicit resets
  // in TearDown.
  std::unique_ptr<CBrowserOptionSheet> sheet_;
};

// Makes a sheet of its own instead of calling Open, which would select a tab and so hide which
// page the sheet opens on.
TEST_F(OptionPages, SheetHoldsSevenPagesAndOpensOnGeneral) {
  CBrowserOptionSheet sheet(u"", nullptr, 0);
  ASSERT_TRUE(sheet.Create());
  ASSERT_EQ(sheet.GetPageCount(), 7);
  const char16_t* titles[] = {u"General", u"View",   u"Network", u"Helper",
                              u"Security", u"Dialog", u"Misc"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(sheet.GetPage(i)->m_strCaption.Str(), titles[i]) << i;
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_NE(sheet.MenuBar(), nullptr) << "the OK / Cancel soft keys";
  // Starts at 1 because General is the active page and has its window already. The others exist as
  // objects from the start but get their windows only when shown.
  for (int i = 1; i < 7; ++i) EXPECT_EQ(sheet.GetPage(i)->m_hWnd, nullptr) << "not made yet";
}

// OK writes from the pages that have been shown and leaves the preferences of the others alone. A
// page that was never made has no boxes to read, so a value changed elsewhere in the meantime
// survives.
TEST_F(OptionPages, OkStoresShownPagesOnlyAndCancelStoresNone) {
  struct Case {
    const char* what;
    bool show_dialog_page;
    bool ok;
    int32_t expected;  // ConfirmAtOpen after the sheet
  };
  // The page shows 1; the value is changed to 0 behind the page's back.
  const Case cases[] = {
      {"shown, OK: the page's box is stored", true, true, 1},
      {"never shown, OK: nothing of it is stored", false, true, 0},
      {"shown, Cancel: nothing is stored", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell_SetConfirmAtOpen(1);
    Open(kGeneral);
    if (c.show_dialog_page) sheet_->SetActivePage(kDialog);
    // Set after the page has read the 1, so the two possible writers can be told apart: a final 1
    // can only come from the page's box, a final 0 means nothing was written. In the first case
    // the preference goes 1, 0 and, by OK, 1 again.
    Shell_SetConfirmAtOpen(0);
    c.ok ? Ok() : Cancel();
    EXPECT_EQ(Shell_GetConfirmAtOpen(), c.expected);
  }
}

// Two kinds of control meet here. The cache mode and user agent lists write their preference as
// soon as an entry is chosen, so Cancel comes too late for them; the autocompletion box waits for
// OK.
TEST_F(OptionPages, CacheModeAndUserAgentSurviveCancel) {
  Shell_SetCacheMode(0);
  Shell_SetUserAgentIndex(0);
  CPropertyPage* general = Open(kGeneral);
  Choose(general, IDC_CACHE_MODE, 2);
  Shell_SetUseAutoCompletion(1);
  Tick(general, IDC_USE_AUTOCOMPLETE, false);
  // The page object can be fetched before the page is shown, but its list exists only after
  // SetActivePage, hence the Choose below that call.
  CPropertyPage* misc = sheet_->GetPage(kMisc);
  sheet_->SetActivePage(kMisc);
  Choose(misc, IDC_USER_AGENT, 3);
  Cancel();
  EXPECT_EQ(Shell_GetCacheMode(), 2) << "stored when chosen";
  EXPECT_EQ(Shell_GetUserAgentIndex(), 3) << "stored when chosen";
  EXPECT_EQ(Shell_GetUseAutoCompletion(), 1) << "the box is stored by OK only";
}

// The table comes down to three rules: the proxy box is enabled while automatic retrieval is off,
// host and port need automatic off and the proxy on, and the no-proxy button follows the proxy box
// alone. With both boxes ticked, therefore, only the no-proxy button is enabled.
TEST_F(OptionPages, NetworkEnablingFollowsTheTwoBoxes) {
  struct Case {
    bool automatic, use;
    bool use_box, host, port, no_proxy;  // enabled
  };
  const Case cases[] = {
      {false, false, true, false, false, false},
      {false, true, true, true, true, true},
      {true, false, false, false, false, false},
      {true, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "auto " << c.automatic << " use " << c.use);
    // As stored when the page opens, and as clicked on an open page.
    Shell_SetProxyAutoConfig(c.automatic);
    Shell_SetUseProxy(c.use);
    CPropertyPage* page = Open(kNetwork);
    // The first pass checks the state the page derives from the preferences when it is made; the
    // second checks what the click handlers leave after both boxes have been flipped and set back.
    // The two must agree.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(Enabled(page, IDC_USE_PROXY), c.use_box);
      EXPECT_EQ(Enabled(page, IDC_PROXY_HOST), c.host);
      EXPECT_EQ(Enabled(page, IDC_PROXY_PORT), c.port);
      EXPECT_EQ(Enabled(page, IDC_NO_PROXY_BUTTON), c.no_proxy);
      if (pass == 0) {
        // The ticks reach the use box even while automatic retrieval greys it. For automatic off
        // and use on, the sequence is: automatic on, use off, automatic off, use on, which ends
        // where it began but has run each handler twice.
        Tick(page, IDC_PROXY_AUTO, !c.automatic);
        Tick(page, IDC_USE_PROXY, !c.use);
        Tick(page, IDC_PROXY_AUTO, c.automatic);
        Tick(page, IDC_USE_PROXY, c.use);
      }
    }
    Cancel();
  }
}

// What OK writes depends on the two boxes. Automatic retrieval leaves the use flag, host and port
// as they were; without it the use flag is stored, and host and port only if the proxy is on. So
// "typed" and 99 are dropped in the first two rows, where "kept" and 3128 remain.
TEST_F(OptionPages, NetworkOkStoresWhatTheBoxesAllow) {
  struct Case {
    const char* what;
    bool automatic, use;
    const char16_t* host;
    const char16_t* port;
    int32_t use_after;
    const char16_t* host_after;
    int32_t port_after;
  };
  const Case cases[] = {
      {"auto-retrieve keeps all three", true, true, u"typed", u"99", 1, u"kept", 3128},
      {"no proxy: stored off, host and port kept", false, false, u"typed", u"99", 0, u"kept",
       3128},
      {"proxy typed", false, true, u"127.0.0.1", u"8888", 1, u"127.0.0.1", 8888},
      {"an empty port stores 0", false, true, u"127.0.0.1", u"", 1, u"127.0.0.1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts from the same stored proxy, switched on and without automatic retrieval, so
    // that a value left alone can be told from one that was written.
    Shell_SetProxy(u"kept", 3128);
    Shell_SetUseProxy(1);
    Shell_SetProxyAutoConfig(0);
    CPropertyPage* page = Open(kNetwork);
    Tick(page, IDC_USE_PROXY, c.use);
    page->SetDlgItemText(IDC_PROXY_HOST, c.host);
    page->SetDlgItemText(IDC_PROXY_PORT, c.port);
    // Ticked last, after the text was typed, so that the boxes hold the new host and port when OK
    // decides whether to take them.
    Tick(page, IDC_PROXY_AUTO, c.automatic);
    Ok();
    CString host;
    // Begins at a value no row expects, so a getter that left it untouched would not pass for a
    // stored port of 0.
    int32_t port = -1;
    Shell_GetProxy(&host, &port);
    EXPECT_EQ(Shell_GetUseProxy(), c.use_after);
    EXPECT_EQ(host.Str(), c.host_after);
    EXPECT_EQ(port, c.port_after);
    EXPECT_EQ(Shell_GetProxyAutoConfig(), c.automatic ? 1 : 0);
  }
  // A stored port of 0 shows an empty box, and OK stores 0 again.
  Shell_SetProxy(u"host", 0);
  CPropertyPage* page = Open(kNetwork);
  // The empty box and the number 0 stand for each other in both directions, so opening the page
  // and pressing OK doesn't alter a proxy without a port.
  EXPECT_EQ(Text(page, IDC_PROXY_PORT), u"");
  Ok();
  CString host;
  int32_t port = -1;
  Shell_GetProxy(&host, &port);
  EXPECT_EQ(port, 0);
}

TEST_F(OptionPages, NoProxyBoxEnablesItsFieldAtOnce) {
  Shell_SetUseNoProxyHosts(0);
  // The list is stored while its use is switched off; the dialog still shows the text, but greyed,
  // so the hosts aren't lost by switching them off.
  Shell_SetNoProxyHosts(u"a.example,b.example");
  CNoProxyHostsDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_NO_PROXY_HOSTS, nullptr));
  EXPECT_EQ(Text(&dialog, IDC_NO_PROXY_HOSTS), u"a.example,b.example");
  EXPECT_FALSE(Enabled(&dialog, IDC_NO_PROXY_HOSTS));
  EXPECT_NE(dialog.MenuBar(), nullptr);
  EXPECT_FALSE(dialog.GetDlgItem(IDOK)->IsWindowVisible()) << "the soft keys replace it";
  Tick(&dialog, IDC_USE_NO_PROXY, true);
  EXPECT_TRUE(Enabled(&dialog, IDC_NO_PROXY_HOSTS));
  dialog.SetDlgItemText(IDC_NO_PROXY_HOSTS, u"127.0.0.1");
  // The dialog was made with Create and no modal loop runs, so OnOK is called directly. The window
  // has to be destroyed by the test afterwards.
  dialog.OnOK();
  EXPECT_EQ(dialog.MenuBar(), nullptr) << "gone with OK";
  EXPECT_EQ(Shell_GetUseNoProxyHosts(), 1);
  EXPECT_EQ(Shell_GetNoProxyHosts().Str(), u"127.0.0.1");
  dialog.DestroyWindow();
}

// List position and stored number differ: entry 0 is stored as 4, entry 1 as 0 and entry 2 as 3. A
// stored 1 matches no entry and is shown as entry 1, so a plain OK turns it into 0. With no entry
// selected the stored number stays.
TEST_F(OptionPages, DialogPageMapsThePopUpList) {
  struct Case {
    const char* what;
    int32_t stored;  // fUnwantedPopup
    int choose;      // -2: leave the selection, -1: none
    int32_t shown, after;
  };
  const Case cases[] = {
      {"1 has no entry and shows Open; OK stores 0", 1, -2, 1, 0},
      {"Do not open", 0, 0, 1, 4},
      {"Prompt", 4, 2, 0, 3},
      {"no selection leaves it", 3, -1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written straight into the loaded preferences, and before Open, because the page picks its
    // entry when it is made.
    app_->m_prefs.v.fUnwantedPopup = c.stored;
    CPropertyPage* page = Open(kDialog);
    ASSERT_EQ(Count(page, IDC_POPUP_MODE), 3);
    // CB_GETLBTEXT is given no buffer size, so this array must be longer than the entry it
    // receives.
    char16_t entry[32] = {};
    Send(page, IDC_POPUP_MODE, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
    EXPECT_EQ(std::u16string(entry), u"Open");
    EXPECT_EQ(Selected(page, IDC_POPUP_MODE), c.shown);
    // Sent without notices, so the number stored below comes from OK reading the list and not from
    // a handler reacting to the choice.
    if (c.choose != -2) Send(page, IDC_POPUP_MODE, CB_SETCURSEL, WPARAM(c.choose));
    Ok();
    EXPECT_EQ(app_->m_prefs.v.fUnwantedPopup, c.after);
  }
}

// Sizes are rounded up to a multiple of 128 and held between 128 and 5120, while 0 stays 0. So 300
// becomes 384, although 256 is nearer; 5119 becomes 5120, 5200 is cut to 5120 and -5 raised to
// 128. The function is checked by itself first, then through the box on the page.
TEST_F(OptionPages, CacheSizeIsNormalised) {
  struct Case {
    int32_t typed, stored;
  };
  const Case cases[] = {{300, 384}, {5200, 5120}, {0, 0}, {-5, 128}, {256, 256}, {128, 128},
                        {1, 128},   {5119, 5120}};
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_NormalizeCacheSize(c.typed), c.stored) << c.typed;
    CPropertyPage* page = Open(kGeneral);
    page->SetDlgItemText(IDC_CACHE_SIZE, CString(Dev_Utf8ToUtf16(std::to_string(c.typed))));
    // The box is corrected when the focus leaves it, so the notice must come before the text is
    // read back. OK then stores what the box shows.
    Leave(page, IDC_CACHE_SIZE);
    EXPECT_EQ(Text(page, IDC_CACHE_SIZE), Dev_Utf8ToUtf16(std::to_string(c.stored))) << c.typed;
    Ok();
    EXPECT_EQ(Shell_GetCacheLimit(), c.stored) << c.typed;
  }
  // The up-down control counts steps of 128 KB.
  Shell_SetCacheSize(9999);
  CPropertyPage* page = Open(kGeneral);
  EXPECT_EQ(Text(page, IDC_CACHE_SIZE), u"5120") << "shown clamped";
  // Position 3 stands for 3 times 128, hence the 384 in the box.
  Send(page, IDC_CACHE_SPIN, UDM_SETPOS32, 0, 3);
  EXPECT_EQ(Text(page, IDC_CACHE_SIZE), u"384");
  Cancel();
}

TEST_F(OptionPages, DeleteButtonsAskAndCancelDeletesNothing) {
  // This dialog stands open beside the sheet so that one table can cover the buttons of both; each
  // row names the window its button is on.
  CGeneralAdvancedDialog advanced;
  ASSERT_TRUE(advanced.Create(IDD_GENERAL_ADVANCED, nullptr));
  CPropertyPage* general = Open(kGeneral);
  const struct {
    CWnd* dialog;
    UINT button;
    const char16_t* text;
    const char16_t* caption;
  } cases[] = {
      {general, IDC_CACHE_DELETE, u"Delete cache?", u"Cache File"},
      {general, IDC_PAST_INPUT_DELETE, u"Delete past input?", u"Past Input"},
      {general, IDC_COOKIE_DELETE, u"Delete cookie?", u"Cookie"},
      {&advanced, IDC_HISTORY_DELETE, u"Delete history?", u"History"},
      {&advanced, IDC_FORM_DATA_DELETE, u"Delete form autocomplete list?",
       u"Form Autocomplete List"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.caption));
    const size_t before = Drv_Prompts().size();
    // The answer is queued before the click because the question is asked and answered inside
    // Click. By the time Click returns the prompt is on record, which the count below relies on.
    Drv_AnswerPrompts({IDCANCEL});
    Click(c.dialog, c.button);
    ASSERT_EQ(Drv_Prompts().size(), before + 1);
    const DrvPrompt& asked = Drv_Prompts().back();
    EXPECT_EQ(asked.text, c.text);
    EXPECT_EQ(asked.caption, c.caption);
    // MB_DEFBUTTON2 makes Cancel the default button, so a stray Enter doesn't confirm a deletion.
    // The whole type is compared, which would also show a changed icon or button set.
    EXPECT_EQ(asked.type, uint32_t(MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
  }
  advanced.DestroyWindow();
}

TEST_F(OptionPages, CacheFolderTextIsCleaned) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Scratch"));
  // Puts a file where the third case asks for a folder. A folder can't be made under that name, so
  // the cleaning falls back to the parent, \Scratch.
  PutFile(u"\\Scratch\\notes", "a file");
  struct Case {
    const char16_t* typed;
    const char16_t* stored;
  };
  const Case cases[] = {
      {u"\\Scratch\\ca.che", u"\\Scratch\\cache"},
      {u"\\Scratch\\c:a*c?h<e>|\"x\\", u"\\Scratch\\cachex"},
      {u"\\Scratch\\notes", u"\\Scratch"},
      {u"\\Scratch\\\\deep\\er", u"\\Scratch\\deep\\er"},
      {u"\\", u"\\"},
      {u"cache", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.typed));
    const CString stored = Shell_CleanCacheFolder(c.typed);
    EXPECT_EQ(stored.Str(), c.stored);
    // Skips the root and the empty result, for which there is no folder to make. The
    // \Scratch\deep\er case shows that missing levels in between are made too.
    if (stored.GetLength() > 1) {
      EXPECT_TRUE(Shell_IsDirectory(stored)) << "made when missing";
    }
  }
}

TEST_F(OptionPages, CacheFolderMovesWithItsFiles) {
  const CString old_folder = Shell_GetCacheFolder();
  // The folder need not exist on a fresh device, so it is made first; PutFile can't create a file
  // in a folder that is missing.
  Shell_CreateFolderTree(old_folder + u"\\", u"\\");
  ASSERT_TRUE(Shell_IsDirectory(old_folder));
  const char16_t* files[] = {u"cache.fat", u"00000001.dcf", u"00000002.dcf", u"00000003.dcf"};
  for (const char16_t* name : files) PutFile(old_folder + u"\\" + name, "bytes");

  // A move that fails at the second cached file leaves everything as it was.
  CreateDirectoryW(u"\\Moved");
  PutFile(u"\\Moved\\00000002.dcf", "in the way");
  // The read-only file of the same name stands in the way of 00000002.dcf, so the move breaks off
  // after other files may have gone across. Without the attribute the obstacle might simply be
  // replaced.
  SetFileAttributesW(u"\\Moved\\00000002.dcf", FILE_ATTRIBUTE_READONLY);
  CPropertyPage* page = Open(kGeneral);
  EXPECT_EQ(Text(page, IDC_CACHE_FOLDER), old_folder.Str());
  page->SetDlgItemText(IDC_CACHE_FOLDER, u"\\Moved");
  const size_t prompts = Drv_Prompts().size();
  Ok();
  EXPECT_EQ(Shell_GetCacheFolder(), old_folder) << "the old folder is kept";
  for (const char16_t* name : files) EXPECT_TRUE(Exists(old_folder + u"\\" + name)) << Dev_Utf16ToUtf8(name);
  // The target must hold neither the index file nor the first cached file: whatever had been moved
  // before the failure is back in the old folder, so the cache is never split between two places.
  EXPECT_FALSE(Exists(u"\\Moved\\cache.fat"));
  EXPECT_FALSE(Exists(u"\\Moved\\00000001.dcf"));
  ASSERT_EQ(Drv_Prompts().size(), prompts + 1) << "the user is told";

  // Into a fresh folder everything moves, and the folder is stored.
  page = Open(kGeneral);
  // The typed text is cleaned before it is used: the files go to \Fresh\cache, and that cleaned
  // path is what is stored, not the text with its dot.
  page->SetDlgItemText(IDC_CACHE_FOLDER, u"\\Fresh\\ca.che");
  Ok();
  EXPECT_EQ(Shell_GetCacheFolder(), CString(u"\\Fresh\\cache"));
  for (const char16_t* name : files) {
    EXPECT_TRUE(Exists(CString(u"\\Fresh\\cache\\") + name)) << Dev_Utf16ToUtf8(name);
    EXPECT_FALSE(Exists(old_folder + u"\\" + name)) << Dev_Utf16ToUtf8(name);
  }
  // The same folder again moves nothing.
  PutFile(u"\\Fresh\\cache\\00000009.dcf", "new");
  // The box now shows the folder already in use, so this OK asks for a move onto itself, which
  // must leave the file just added where it is.
  page = Open(kGeneral);
  Ok();
  EXPECT_TRUE(Exists(u"\\Fresh\\cache\\00000009.dcf"));
  EXPECT_EQ(Shell_GetCacheFolder(), CString(u"\\Fresh\\cache"));
}

// An empty box and a single 0 are allowed to stand; 00 is turned into 1, and anything above 40
// into 40, so both 55 and 41 end as 40. The correction happens while typing, with no need to leave
// the box.
TEST_F(OptionPages, MemoryWarningBoxCorrectsWhatIsTyped) {
  struct Case {
    const char16_t* typed;
    const char16_t* shown;
  };
  const Case cases[] = {{u"0", u"0"}, {u"00", u"1"}, {u"55", u"40"}, {u"5", u"5"},
                        {u"", u""},   {u"40", u"40"}, {u"41", u"40"}};
  CGeneralAdvancedDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_GENERAL_ADVANCED, nullptr));
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_FixMemoryLimitText(c.typed).Str(), c.shown) << Dev_Utf16ToUtf8(c.typed);
    // Setting the text makes the edit box send its change notice, and the handler corrects the
    // text before this call returns. That is why no Leave follows, unlike with the cache size.
    dialog.SetDlgItemText(IDC_MEMORY_LIMIT, c.typed);
    EXPECT_EQ(Text(&dialog, IDC_MEMORY_LIMIT), c.shown) << Dev_Utf16ToUtf8(c.typed);
    // Only a corrected text of two characters is checked for its caret. Of the rows here that is
    // 55 and 41; 00 is corrected as well, but to a single character.
    if (std::u16string(c.shown) != c.typed && std::u16string(c.shown).size() == 2) {
      // Corrected: the caret stands behind the second character.
      const auto selection = uint32_t(dialog.GetDlgItem(IDC_MEMORY_LIMIT)->SendMessage(EM_GETSEL));
      // EM_GETSEL returns the start of the selection in the low word and its end in the high word,
      // so a caret behind the second character reads as 2 in both.
      EXPECT_EQ(selection, uint32_t(MAKELPARAM(2, 2))) << Dev_Utf16ToUtf8(c.typed);
    }
  }
  dialog.SetDlgItemText(IDC_MEMORY_LIMIT, u"12");
  dialog.SetDlgItemText(IDC_VISIT_ENTRIES, u"250");
  dialog.SetDlgItemText(IDC_VISIT_DAYS, u"14");
  dialog.OnOK();
  EXPECT_EQ(Shell_GetMemoryLimitMB(), 12);
  EXPECT_EQ(Shell_GetVisitEntries(), 250);
  EXPECT_EQ(Shell_GetDaysToExpireVisits(), 14);
  dialog.DestroyWindow();
}

TEST_F(OptionPages, HomeDialogBuildsTheAddress) {
  Shell_SetStartPageUrl(u"http://start.example/");
  CHomePageDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_HOME_PAGE, nullptr));
  EXPECT_EQ(Text(&dialog, IDC_HOME_URL), u"http://start.example/");
  ASSERT_EQ(Count(&dialog, IDC_HOME_PIECES), 11);
  // This entry replaces the whole address, while the two chosen next are added to the end as they
  // stand. Nothing tidies the joint, which is why two dots meet in the result.
  Choose(&dialog, IDC_HOME_PIECES, 4);
  EXPECT_EQ(Text(&dialog, IDC_HOME_URL), u"http://");
  Choose(&dialog, IDC_HOME_PIECES, 6);
  Choose(&dialog, IDC_HOME_PIECES, 10);
  EXPECT_EQ(Text(&dialog, IDC_HOME_URL), u"http://www..com");
  Click(&dialog, IDC_HOME_DEFAULT);
  EXPECT_EQ(Text(&dialog, IDC_HOME_URL), Shell_DefaultHomePage().Str());
  // Compares just the scheme, which is eight characters long; the rest of the default address is a
  // path this test leaves open.
  EXPECT_EQ(Shell_DefaultHomePage().Left(8), CString(u"file:///"));
  // The address is stored as typed, with no check of its form, so code that reads the start page
  // has to cope with any text.
  dialog.SetDlgItemText(IDC_HOME_URL, u"not checked at all");
  dialog.OnOK();
  EXPECT_EQ(Shell_GetStartPageUrl().Str(), u"not checked at all");
  dialog.DestroyWindow();
}

// Key mode 0 greys the left/right box, and OK then stores 0 for it whatever the box shows. In the
// other two modes the box is stored as ticked or unticked.
TEST_F(OptionPages, MiscPageStoresAndNotes) {
  struct Case {
    const char* what;
    int mode;  // chosen
    bool left_right_ticked;
    int32_t left_right_after;
  };
  const Case cases[] = {
      {"Scroll clears left/right", 0, true, 0},
      {"Select link (jump) keeps it", 1, true, 1},
      {"Select link (scroll), unticked", 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts in mode 1 so that the box is enabled when the page opens; the greying seen after
    // Choose is then the work of the mode's handler.
    Shell_SetKeyMode(1);
    Shell_SetFwdBackByRightLeft(1);
    CPropertyPage* page = Open(kMisc);
    EXPECT_TRUE(Enabled(page, IDC_FWD_BACK_KEYS));
    Choose(page, IDC_KEY_MODE, c.mode);
    EXPECT_EQ(Enabled(page, IDC_FWD_BACK_KEYS), c.mode != 0);
    // Set without a click notice, and possible on a greyed box as well. In the first row the box
    // is thus ticked but greyed at OK, which shows that the mode and not the tick decides.
    page->CheckDlgButton(IDC_FWD_BACK_KEYS, c.left_right_ticked ? BST_CHECKED : 0);
    Ok();
    EXPECT_EQ(Shell_GetKeyMode(), c.mode);
    EXPECT_EQ(Shell_GetFwdBackByRightLeft(), c.left_right_after);
  }
  // What changed decides the notice words.
  Shell_SetUseWml(0);
  auto* misc = static_cast<CBrowserOptionMisc*>(Open(kMisc));
  Tick(misc, IDC_USE_WML, true);
  Ok();
  EXPECT_EQ(Shell_GetUseWml(), 1);
  // The page keeps two separate flags: a change of the WML box sets this one and leaves
  // m_restartNeeded at 0. Both are read after OK, while the sheet object still exists.
  EXPECT_EQ(misc->m_wmlChanged, 1);
  EXPECT_EQ(misc->m_restartNeeded, 0);
  // Open destroys the previous sheet, so the pointer must be taken again. The new page begins with
  // WML already on, and an OK without a change leaves the flag at 0.
  misc = static_cast<CBrowserOptionMisc*>(Open(kMisc));
  Ok();
  EXPECT_EQ(misc->m_wmlChanged, 0) << "nothing changed";
}

TEST_F(OptionPages, SoftKeyMenuBarBoxFollowsTheSystemVersion) {
  for (uint32_t major : {4u, 5u}) {
    SCOPED_TRACE(major);
    // The version is set before Open, as the page is expected to show the box enabled or greyed
    // from the moment it is made.
    SetOsMajor(major);
    Shell_SetWm5Menu(0);
    Shell_SetSmartFrameOperation(0);
    auto* misc = static_cast<CBrowserOptionMisc*>(Open(kMisc));
    EXPECT_EQ(Enabled(misc, IDC_WM5_MENU), major >= 5);
    // The box is ticked even where it is greyed. Under version 4 OK must pass over that tick,
    // storing nothing and asking for no restart; under version 5 it stores 1 and sets the restart
    // flag.
    misc->CheckDlgButton(IDC_WM5_MENU, BST_CHECKED);
    Ok();
    EXPECT_EQ(Shell_GetWm5Menu(), major >= 5 ? 1 : 0) << "version 4 leaves it";
    EXPECT_EQ(misc->m_restartNeeded, major >= 5 ? 1 : 0);
  }
}

// The text is read as a number and held between 0 and 100. Text without a number, the empty box
// included, counts as 0, so it switches the amount to 0 instead of keeping the old one.
TEST_F(OptionPages, ScrollPercentagesAreClamped) {
  struct Case {
    const char16_t* typed;
    int32_t stored;
  };
  const Case cases[] = {{u"250", 100}, {u"-5", 0}, {u"junk", 0}, {u"42", 42}, {u"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.typed));
    EXPECT_EQ(Shell_ReadScrollPercent(c.typed), c.stored);
    CMiscAdvancedDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_MISC_ADVANCED, nullptr));
    dialog.SetDlgItemText(IDC_SCROLL_AMOUNT2, c.typed);
    dialog.SetDlgItemText(IDC_SCROLL_AMOUNT, c.typed);
    dialog.OnOK();
    EXPECT_EQ(Shell_GetScrollAmount2(), c.stored);
    EXPECT_EQ(Shell_GetScrollAmount(), c.stored);
    // New scroll amounts don't count as a change here; the flag reports the user style sheet only,
    // as the second half of the test shows.
    EXPECT_EQ(dialog.m_changed, 0) << "the style sheet was left alone";
    dialog.DestroyWindow();
  }
  // A new style sheet path is a change.
  CMiscAdvancedDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_MISC_ADVANCED, nullptr));
  EXPECT_FALSE(Enabled(&dialog, IDC_USER_CSS_PATH));
  Tick(&dialog, IDC_USE_USER_CSS, true);
  EXPECT_TRUE(Enabled(&dialog, IDC_USER_CSS_PATH));
  dialog.SetDlgItemText(IDC_USER_CSS_PATH, u"\\My Documents\\mine.css");
  dialog.OnOK();
  EXPECT_EQ(dialog.m_changed, 1);
  CString path;
  EXPECT_EQ(Shell_GetUserStyleSheet(&path), 1);
  EXPECT_EQ(path.Str(), u"\\My Documents\\mine.css");
  dialog.DestroyWindow();
}

TEST_F(OptionPages, UserAgentEditorShowsRecordZeroReadOnly) {
  struct Case {
    int32_t index;
    bool read_only;
  };
  for (const Case& c : {Case{0, true}, Case{3, false}}) {
    SCOPED_TRACE(c.index);
    // Selects a record that neither row uses, so that the index read after opening can only have
    // been set by the dialog.
    Shell_SetUserAgentIndex(1);
    CUserAgentEditDialog dialog(c.index);
    ASSERT_TRUE(dialog.Create(IDD_USER_AGENT_EDIT, nullptr));
    EXPECT_EQ(Shell_GetUserAgentIndex(), c.index) << "opening selects the record";
    EXPECT_EQ(Text(&dialog, IDC_UA_NAME), Shell_GetUserAgentName(c.index).Str());
    const bool read_only = (dialog.GetDlgItem(IDC_UA_TEXT)->GetStyle() & ES_READONLY) != 0;
    EXPECT_EQ(read_only, c.read_only);
    // ES_READONLY keeps a user from typing, but not a program from setting the text. Record 0
    // therefore reaches OK with altered boxes, and OK itself has to leave its name alone.
    dialog.SetDlgItemText(IDC_UA_NAME, u"Mine");
    dialog.SetDlgItemText(IDC_UA_TEXT, u"Mine/1.0");
    dialog.OnOK();
    EXPECT_EQ(Shell_GetUserAgentName(c.index).Str(), c.read_only ? u"Larkspan v3.3 Standard" : u"Mine");
    dialog.DestroyWindow();
  }
}

TEST_F(OptionPages, SecurityPageWithoutStoresGreysTheirButtons) {
  Shell_SetSslVersions(0, 1, 1);
  CPropertyPage* page = Open(kSecurity);
  // Without an engine there are no certificate stores for these buttons to work on, so the page
  // shows them greyed.
  for (UINT id : {IDC_CERT_ROOT, IDC_CERT_CA, IDC_CERT_SERVER, IDC_CERT_CLIENT, IDC_CERT_IMPORT})
    EXPECT_FALSE(Enabled(page, id)) << id;
  EXPECT_FALSE(Ticked(page, IDC_SSL2));
  EXPECT_TRUE(Ticked(page, IDC_TLS1));
  // The boxes are changed without notices, so the values found below were read from them by OK.
  page->CheckDlgButton(IDC_TLS1, 0);
  page->CheckDlgButton(IDC_SSL2, BST_CHECKED);
  Ok();
  // Each variable begins at the opposite of what is expected, so a value the getter failed to fill
  // in would be noticed. The middle one was not touched on the page and has to come back as
  // stored.
  int32_t ssl2 = 0, ssl3 = 0, tls1 = 1;
  Shell_GetSslVersions(&ssl2, &ssl3, &tls1);
  EXPECT_EQ(ssl2, 1);
  EXPECT_EQ(ssl3, 1);
  EXPECT_EQ(tls1, 0);
}

TEST_F(OptionPages, SettingsRunAsksForARestartOnlyWhenNeeded) {
  struct Case {
    const char* what;
    bool change_wml;
    bool ok;
    size_t notices;
  };
  const Case cases[] = {
      {"a WML change", true, true, 1},
      {"nothing changed", false, true, 0},
      {"a WML change cancelled", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell_SetUseWml(0);
    const size_t before = Drv_Prompts().size();
    // The settings call below is modal, so the work inside the sheet is queued first and runs once
    // the sheet is up. Pressing a button at its end is what closes the sheet and lets the call
    // return. An ASSERT in here leaves only the lambda.
    Drv_Call([&] {
      auto* sheet = dynamic_cast<CBrowserOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
      ASSERT_NE(sheet, nullptr) << "the sheet is up";
      EXPECT_EQ(sheet->GetActiveIndex(), kGeneral);
      if (c.change_wml) {
        sheet->SetActivePage(kMisc);
        // No click notice is needed: OK compares the box with the stored preference, and the
        // notice depends on that difference. With Cancel the same tick comes to nothing.
        sheet->m_misc->CheckDlgButton(IDC_USE_WML, BST_CHECKED);
      }
      sheet->PressButton(c.ok ? CPropertySheet::PSBTN_OK : CPropertySheet::PSBTN_CANCEL);
    });
    // Returns 1 for a cancelled sheet too, so the result doesn't tell whether something was
    // stored.
    EXPECT_EQ(Shell_ShowBrowserSettings(), 1);
    size_t notices = 0;
    // Looks only at prompts added since the start of the row and picks the restart notice by its
    // caption, so that another notice wouldn't be counted as one.
    for (size_t i = before; i < Drv_Prompts().size(); ++i) {
      const DrvPrompt& p = Drv_Prompts()[i];
      if (p.caption == u"Browser Setting") {
        ++notices;
        EXPECT_EQ(p.text, u"You must restart the browser for the settings to take effect.");
        EXPECT_EQ(p.type & MB_ICONEXCLAMATION, uint32_t(MB_ICONEXCLAMATION));
      }
    }
    EXPECT_EQ(notices, c.notices);
  }
}

// ---- View ----

TEST_F(OptionPages, ViewListsShowAndStoreTheirDefaults) {
  struct Case {
    const char* what;
    int32_t zoom, width, height;  // stored before
    int zoom_shown, canvas_shown;
    int choose_zoom, choose_canvas;  // -1: keep the shown one; -2: clear the choice
    int32_t zoom_stored, width_stored, height_stored;
  };
  // The rows show entries 0, 1, 3 and 4 of the zoom list to be 125, 100, 50 and 25. Canvas entry 0
  // stands for -1 by -1, and 1 to 4 run from 640x480 up to 1280x1024. A stored value without an
  // entry is shown as the default, 100 or 800x600, and OK then stores that default over it.
  const Case cases[] = {
      {"zoom 90 shows 100%", 90, -1, -1, 1, 0, -1, -1, 100, -1, -1},
      {"canvas 320x240 shows 800x600", 100, 320, 240, 1, 2, -1, -1, 100, 800, 600},
      {"50% and 1024x768 chosen", 125, 640, 480, 0, 1, 3, 3, 50, 1024, 768},
      {"no choice stores 100 and 800x600", 25, 1280, 1024, 4, 4, -2, -2, 100, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell_SetZoomPercentage(c.zoom);
    Shell_SetVirtualSizeWidth(c.width);
    Shell_SetVirtualSizeHeight(c.height);
    CPropertyPage* view = Open(kView);
    EXPECT_EQ(Selected(view, IDC_ZOOM), c.zoom_shown);
    EXPECT_EQ(Selected(view, IDC_VIRTUAL_CANVAS), c.canvas_shown);
    // Choose itself takes -1 to mean "clear the selection", so the table needs another number for
    // that. Here -1 skips the choice and -2 is turned into the -1 that Choose expects.
    if (c.choose_zoom != -1) Choose(view, IDC_ZOOM, c.choose_zoom == -2 ? -1 : c.choose_zoom);
    if (c.choose_canvas != -1)
      Choose(view, IDC_VIRTUAL_CANVAS, c.choose_canvas == -2 ? -1 : c.choose_canvas);
    Ok();
    EXPECT_EQ(Shell_GetZoomPercentage(), c.zoom_stored);
    EXPECT_EQ(Shell_GetVirtualSizeWidth(), c.width_stored);
    EXPECT_EQ(Shell_GetVirtualSizeHeight(), c.height_stored);
  }
}

TEST_F(OptionPages, ViewImagesBoxGovernsAnimationsAndScriptsStoreInverted) {
  Shell_SetDisplayImage(1);
  Shell_SetAnimateImage(0);
  Shell_SetScriptInhibit(0);
  CPropertyPage* view = Open(kView);
  EXPECT_TRUE(Enabled(view, IDC_ANIMATIONS));
  EXPECT_FALSE(Ticked(view, IDC_ANIMATIONS));
  EXPECT_TRUE(Ticked(view, IDC_JAVASCRIPT)) << "scripts run while not inhibited";
  // Ticked without a notice and not stored, so the preference still says 0. Switching the images
  // off and on again then shows whether the box is filled from the preference or from its last
  // state.
  view->CheckDlgButton(IDC_ANIMATIONS, BST_CHECKED);
  Tick(view, IDC_SHOW_IMAGES, false);
  EXPECT_FALSE(Enabled(view, IDC_ANIMATIONS));
  EXPECT_FALSE(Ticked(view, IDC_ANIMATIONS));
  Tick(view, IDC_SHOW_IMAGES, true);
  EXPECT_TRUE(Enabled(view, IDC_ANIMATIONS));
  EXPECT_FALSE(Ticked(view, IDC_ANIMATIONS)) << "the stored setting, not the last tick shown";
  Tick(view, IDC_JAVASCRIPT, false);
  Choose(view, IDC_BROWSING_MODE, 2);
  Ok();
  // The preference says whether scripts are inhibited while the box says whether they run, so an
  // unticked box is stored as 1.
  EXPECT_EQ(Shell_GetScriptInhibit(), 1);
  EXPECT_EQ(Shell_GetBrowsingMode(), 2);
  EXPECT_EQ(Shell_GetDisplayImage(), 1);
}

// A Japanese user's View page has "Kinsoku", shown from and stored to
// the preference; other users' page has no such box and the preference
// stays as it was.
TEST_F(OptionPages, ViewKinsokuBoxForJapaneseUsers) {
  const struct {
    const char* what;
    uint16_t language;
    bool box;
    int32_t stored, tick;  // stored before; the box after the user (-1: untouched)
    int32_t kept;          // the preference afterwards, as the engine reads it
  } cases[] = {
      {"Japanese, on, left on", 0x0411, true, 1, -1, 1},
      {"Japanese, switched off", 0x0411, true, 1, 0, 0},
      {"Japanese, switched on", 0x0411, true, 0, 1, 1},
      {"English: no box", 0x0409, false, 1, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The value is written and later read back under the Japanese locale, because Shell_GetKinsoku
    // answers 0 for other languages. Under the English one, a stored 1 couldn't be told from a
    // lost one.
    Dev_SetLocale(0x0411, 932);
    Shell_SetKinsoku(c.stored);
    // Has to come before Open: the page decides by the locale, when it is made, whether it has the
    // box.
    Dev_SetLocale(c.language, c.language == 0x0411 ? 932 : 1252);
    CPropertyPage* view = Open(kView);
    // An ASSERT, since Ticked and Tick use the control without checking that it is there.
    ASSERT_EQ(view->GetDlgItem(IDC_KINSOKU) != nullptr, c.box);
    if (c.box) {
      EXPECT_EQ(Ticked(view, IDC_KINSOKU), c.stored == 1);
      if (c.tick >= 0) Tick(view, IDC_KINSOKU, c.tick == 1);
    }
    Ok();
    EXPECT_EQ(Shell_GetKinsoku(), c.kept);
    Dev_SetLocale(0x0411, 932);
    // Back under the Japanese locale the stored number shows again. In the English row the
    // preference read 0 a moment ago, yet the 1 stored beforehand is still there, so OK wrote
    // nothing for a box the page didn't have.
    EXPECT_EQ(Shell_GetKinsoku(), c.box ? c.kept : c.stored) << "the stored value";
  }
  Dev_SetLocale(0x0409, 1252);
}

// Unticking Images unticks and greys Animations; ticking it again shows the
// stored animation setting. OK stores the box as shown, so OK with the
// images off stores the animations off as well.
TEST_F(OptionPages, ViewImagesOffStoresTheAnimationsBoxAsShown) {
  Shell_SetDisplayImage(1);
  Shell_SetAnimateImage(1);
  CPropertyPage* view = Open(kView);
  Tick(view, IDC_SHOW_IMAGES, false);
  EXPECT_FALSE(Ticked(view, IDC_ANIMATIONS));
  EXPECT_FALSE(Enabled(view, IDC_ANIMATIONS));
  Tick(view, IDC_SHOW_IMAGES, true);
  EXPECT_TRUE(Ticked(view, IDC_ANIMATIONS)) << "the stored setting comes back";
  Tick(view, IDC_SHOW_IMAGES, false);
  Ok();
  EXPECT_EQ(Shell_GetDisplayImage(), 0);
  EXPECT_EQ(Shell_GetAnimateImage(), 0);
  view = Open(kView);
  EXPECT_FALSE(Enabled(view, IDC_ANIMATIONS));
  // Fills the Animations box from the preference, which the OK above has set to 0. The 1 this test
  // started with is gone, so switching the images on again doesn't bring the animations back.
  Tick(view, IDC_SHOW_IMAGES, true);
  EXPECT_FALSE(Ticked(view, IDC_ANIMATIONS));
  Ok();
  EXPECT_EQ(Shell_GetDisplayImage(), 1);
  EXPECT_EQ(Shell_GetAnimateImage(), 0);
}

// Runs a sub-dialog made by `open` with `act` inside it.
template <typename Open, typename Act>
void RunInside(Open open, Act act) {
  // Tells whether the queued work ran to the point of finding a dialog. Without it, an `open` that
  // brought up no dialog would skip every check in `act` and still pass.
  bool ran = false;
  // Queued before open() because open() doesn't return while the dialog is up; `act` must
  // therefore end by closing it. The captures by reference hold, as the lambda runs during open(),
  // while these variables still exist.
  Drv_Call([&] {
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(dialog, nullptr) << "the dialog is up";
    ran = true;
    act(dialog);
  });
  open();
  EXPECT_TRUE(ran);
}

TEST_F(OptionPages, ViewAdvancedStoresLanguageAndDecodeRangesOnItsOwnOk) {
  struct Case {
    const char* what;
    int language;           // chosen
    int active, inactive;   // chosen; -1 none
    int32_t changed;        // the page's word after
    int32_t active_stored;  // after
  };
  const Case cases[] = {
      {"base language changed: the restart word", 1, 2, 3, 1, 2},
      {"same language, ranges stored", 0, 1, 0, 0, 1},
      {"one range list empty stores neither", 0, -1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell_SetArchiveLangSet(0);
    Shell_SetDecodeRegionModes(0, 0);
    int32_t changed = 0;
    // The dialog reports through this pointer: it sets the word when the base language changes,
    // and the ranges alone leave it at 0.
    CViewAdvancedDialog dialog(&changed, nullptr);
    RunInside([&] { dialog.DoModal(); },
              [&](CDialog* d) {
                EXPECT_EQ(Count(d, IDC_BASE_LANGUAGE), 15);
                EXPECT_EQ(Count(d, IDC_DECODE_ACTIVE), 3);
                EXPECT_EQ(Count(d, IDC_DECODE_INACTIVE), 4);
                Choose(d, IDC_BASE_LANGUAGE, c.language);
                Choose(d, IDC_DECODE_ACTIVE, c.active);
                // With no active range chosen, OK stores neither list, so in the last row the
                // active range stays 0 although an inactive one was picked. The language is stored
                // independently of that.
                Choose(d, IDC_DECODE_INACTIVE, c.inactive);
                d->SendMessage(WM_COMMAND, IDOK, 0);
              });
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(Shell_GetArchiveLangSet(), c.language);
    int32_t active = -1, inactive = -1;
    Shell_GetDecodeRegionModes(&active, &inactive);
    EXPECT_EQ(active, c.active_stored);
  }
}

// ---- Font Setting ----

CString Entry(CWnd* dialog, UINT id, int index) {
  CWnd* list = dialog->GetDlgItem(int(id));
  // The length counts characters without the terminating null, hence the extra one in the buffer
  // below. ReleaseBuffer then sets the string's length from the text that was written.
  const int length = int(list->SendMessage(CB_GETLBTEXTLEN, WPARAM(index)));
  CString text;
  list->SendMessage(CB_GETLBTEXT, WPARAM(index), LPARAM(text.GetBuffer(length + 1)));
  text.ReleaseBuffer();
  return text;
}

// The pitch of every family the platform enumerates, by name.
std::map<std::u16string, uint8_t> FamilyPitches() {
  std::map<std::u16string, uint8_t> pitches;
  // With no family named, the enumeration reports the families one after another. The callback has
  // to be a plain function, so it captures nothing and gets the map through the last argument. The
  // low two bits of lfPitchAndFamily hold the pitch, which is what the mask with 3 keeps.
  EnumFontFamiliesW(
      nullptr, nullptr,
      [](const ENUMLOGFONTW* f, const NEWTEXTMETRICW*, uint32_t, LPARAM context) {
        (*reinterpret_cast<std::map<std::u16string, uint8_t>*>(context))[f->elfLogFont.lfFaceName] =
            f->elfLogFont.lfPitchAndFamily & 3;
        // A return of 0 would end the enumeration after the first family.
        return 1;
      },
      reinterpret_cast<LPARAM>(&pitches));
  return pitches;
}

TEST_F(OptionPages, FontDialogListsFamiliesOfThePitchAsked) {
  const auto pitches = FamilyPitches();
  ASSERT_FALSE(pitches.empty());
  int fixed = 0, variable = 0;
  // Whatever is not marked as fixed is counted as variable, so the two counts together cover all
  // the families found.
  for (const auto& [name, pitch] : pitches) (pitch == FIXED_PITCH ? fixed : variable)++;
  struct Case {
    int32_t proportional;
    uint8_t pitch;
    int expected;
  };
  // A list stops at 50 entries, so with 60 families of a pitch 50 would be expected, and with 12
  // all 12. The setting 7 is neither of the two known values and gives an empty list.
  const Case cases[] = {{0, FIXED_PITCH, std::min(fixed, 50)},
                        {1, VARIABLE_PITCH, std::min(variable, 50)},
                        {7, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proportional);
    Shell_SetProportionalFont(c.proportional);
    int32_t changed = 0;
    CFontSettingDialog dialog(&changed, nullptr);
    RunInside([&] { dialog.DoModal(); },
              [&](CDialog* d) {
                const int count = Count(d, IDC_FONT_LIST);
                EXPECT_EQ(count, c.expected) << "one entry a family, 50 at most";
                EXPECT_EQ(dialog.m_fontCount, count);
                for (int i = 0; i < count; ++i) {
                  const CString name = Entry(d, IDC_FONT_LIST, i);
                  EXPECT_EQ(pitches.at(name.Str()), c.pitch) << Dev_Utf16ToUtf8(name.Str());
                }
                d->SendMessage(WM_COMMAND, IDCANCEL, 0);
              });
  }
}

TEST_F(OptionPages, FontDialogFaceAndPreview) {
  Shell_SetProportionalFont(1);
  Shell_SetClearTypeFont(0);
  struct Case {
    const char* what;
    const char16_t* stored;
    bool expect_changed;
  };
  const Case cases[] = {
      {"an unmatched face becomes the first entry", u"No Such Face", true},
      {"no change leaves the flag alone", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second row stores no face and builds on the first: by then the first entry has been
    // stored, so the dialog finds its face in the list and has nothing to change. The rows can't
    // be swapped.
    if (c.stored) Shell_SetFontFace(c.stored);
    int32_t changed = 0;
    CFontSettingDialog dialog(&changed, nullptr);
    CString first;
    RunInside([&] { dialog.DoModal(); },
              [&](CDialog* d) {
                ASSERT_GT(Count(d, IDC_FONT_LIST), 0);
                first = Entry(d, IDC_FONT_LIST, 0);
                if (c.stored) {
                  EXPECT_EQ(dialog.m_face, first);
                  EXPECT_EQ(Selected(d, IDC_FONT_LIST), 0);
                }
                // The preview: its sample, greyed, 22 pixels on a narrow screen.
                CWnd* preview = d->GetDlgItem(IDC_FONT_PREVIEW);
                EXPECT_EQ(Text(d, IDC_FONT_PREVIEW), u"ABCDEFGHIJ\r\n0123456789");
                EXPECT_FALSE(preview->IsWindowEnabled());
                LOGFONTW font = {};
                auto handle = reinterpret_cast<HFONT>(preview->SendMessage(WM_GETFONT));
                ASSERT_NE(handle, nullptr);
                GetObjectW(handle, sizeof font, &font);
                // A negative height asks for the height of the characters themselves, without the
                // internal leading, so 22 pixels appear here as -22.
                EXPECT_EQ(font.lfHeight, -22);
                // A Japanese face takes the Japanese sample at 18 pixels.
                Send(d, IDC_FONT_LIST, CB_ADDSTRING, 0, LPARAM(u"MS UI Gothic"));
                // The test borrows the dialog's face to try out the preview and keeps the real one
                // aside.
                const CString kept = dialog.m_face;
                dialog.m_face = u"MS UI Gothic";
                dialog.RefreshPreview();
                EXPECT_EQ(Text(d, IDC_FONT_PREVIEW),
                          u"ABCDEFGHIJ\r\n0123456789\r\nあいうえお\r\nアイウエオ");
                handle = reinterpret_cast<HFONT>(preview->SendMessage(WM_GETFONT));
                GetObjectW(handle, sizeof font, &font);
                EXPECT_EQ(font.lfHeight, -18);
                EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
                // An empty face begins every entry: the search from the
                // second entry picks that one.
                dialog.m_face = u"";
                dialog.RefreshPreview();
                EXPECT_EQ(Selected(d, IDC_FONT_LIST), 1);
                EXPECT_EQ(dialog.m_face, Entry(d, IDC_FONT_LIST, 1));
                // Put back before OK, because OK stores the dialog's current face. The last
                // RefreshPreview left entry 1 there, which would be stored as a change and fail
                // both checks after the dialog.
                dialog.m_face = kept;
                d->SendMessage(WM_COMMAND, IDOK, 0);
              });
    EXPECT_EQ(changed, c.expect_changed ? 1 : 0);
    EXPECT_EQ(Shell_GetFontFace(), first);
  }
}

// ---- Helper ----

TEST_F(OptionPages, HelperOpensOnPlugInsAndMailCommandRules) {
  struct Case {
    const char* what;
    const char16_t* command;
    bool notice;       // the notice at the tick, and after the sheet
    int32_t stored;    // UseUserMail after OK
  };
  const Case cases[] = {
      {"empty command", u"", true, 0},
      {"blanks and tabs count as empty", u" \t ", true, 0},
      {"a command", u"mailer.exe %1", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shell_SetMailOptions(1, 0);
    Shell_SetUserMailCommandLine(u"");
    CPropertyPage* helper = Open(kHelper);
    EXPECT_EQ(Selected(helper, IDC_HELPER_SWITCH), 1) << "Plug-in";
    EXPECT_TRUE(helper->GetDlgItem(IDC_PLUGIN_LIST)->IsWindowVisible());
    EXPECT_FALSE(helper->GetDlgItem(IDC_EXT_APP_LIST)->IsWindowVisible());
    EXPECT_FALSE(helper->GetDlgItem(IDC_EXT_APP_ADD)->IsWindowVisible());
    // Typed before the box is ticked, since the tick's handler looks at the command to decide on
    // the notice.
    helper->SetDlgItemText(IDC_MAIL_COMMAND, c.command);
    const size_t before = Drv_Prompts().size();
    Tick(helper, IDC_USE_USER_MAIL, true);
    EXPECT_EQ(Drv_Prompts().size() - before, c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(Drv_Prompts().back().caption, u"Start Application");
      EXPECT_FALSE(Ticked(helper, IDC_USE_USER_MAIL)) << "unticked again";
      // Sets the box again without running the handler that would refuse it. OK then meets a
      // ticked box with a blank command, stores the option as off and records in m_mailNotice that
      // the user is to be told.
      helper->CheckDlgButton(IDC_USE_USER_MAIL, BST_CHECKED);  // ticked past the notice
    }
    auto* page = static_cast<CBrowserOptionHelper*>(helper);
    Ok();
    int32_t mailto = 0, user_mail = -1;
    Shell_GetMailOptions(&mailto, &user_mail);
    EXPECT_EQ(user_mail, c.stored);
    EXPECT_EQ(page->m_mailNotice, c.notice ? 1 : 0);
    EXPECT_EQ(Shell_GetUserMailCommandLine().Str(), c.command) << "stored as typed";
  }
}

// The plug-in list shows every installed plug-in whole, header and
// sideways scroll bar included: no row is left to scroll to.
TEST_F(OptionPages, HelperPlugInListShowsEveryRow) {
  CPropertyPage* helper = Open(kHelper);
  CWnd* list = helper->GetDlgItem(IDC_PLUGIN_LIST);
  ASSERT_TRUE(list->IsWindowVisible());
  // As many rows as the plug-ins the program installs.
  constexpr int kInstalled = 3;
  // An installed program has three plug-ins, but the list here may have fewer, so plain rows are
  // added up to that number.
  int rows = int(list->SendMessage(LVM_GETITEMCOUNT));
  for (; rows < kInstalled; ++rows) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = rows;
    item.pszText = const_cast<char16_t*>(u"plug-in");
    list->SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  list->UpdateWindow();  // the scroll bars follow the rows at the paint
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  // The call fails when the list has no vertical scroll bar, and then there is nothing to scroll.
  // Otherwise the page must exceed the last position: three rows are numbered 0 to 2, so a page of
  // 3 is more than nMax and holds them all.
  if (GetScrollInfo(list->m_hWnd, SB_VERT, &info)) {
    EXPECT_GT(int(info.nPage), info.nMax) << rows << " rows, " << info.nPage << " in view";
  }
  Cancel();
}

void SetClass(const char16_t* key_path, const std::u16string& value) {
  DevKey key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path, &key, nullptr), 0u);
  // The null name sets the key's default value, where file classes keep their data. The size is in
  // bytes and includes the terminating null, so a text of four characters takes 10.
  ASSERT_EQ(RegSetValueExW(key, nullptr, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                           uint32_t((value.size() + 1) * 2)),
            0u);
  RegCloseKey(key);
}

// With several candidates the list is sorted, and choosing an entry shows
// its own file type and application; OK adds the chosen one.
TEST_F(OptionPages, AddExternalApplicationsLabelsFollowTheChosenEntry) {
  const struct {
    const char16_t* extension;
    const char16_t* file_class;
    const char16_t* type;
    const char16_t* program;
    const char16_t* shown;
  } rows[] = {{u".zzz", u"zzzfile", u"Zed File", u"\\Windows\\zed.exe \"%1\"", u"zed.exe"},
              {u".abc", u"abcfile", u"Abc File", u"\\Windows\\abc.exe \"%1\"", u"abc.exe"}};
  for (const auto& row : rows) {
    // Builds the chain the dialog follows: the extension names a class, the class holds the type's
    // description, and its Shell\Open\Command the program. The rows are given with .zzz first, so
    // the sorted list can't come from the order they were made in.
    SetClass(row.extension, row.file_class);
    SetClass(row.file_class, row.type);
    SetClass((std::u16string(row.file_class) + u"\\Shell\\Open\\Command").c_str(), row.program);
  }
  Shell_SetRegisteredExtAssocs(u"");
  CPropertyPage* helper = Open(kHelper);
  Choose(helper, IDC_HELPER_SWITCH, 0);
  RunInside([&] { Click(helper, IDC_EXT_APP_ADD); },
            [&](CDialog* d) {
              const int count = Count(d, IDC_ADD_EXTENSION);
              ASSERT_EQ(count, 2);
              EXPECT_EQ(Entry(d, IDC_ADD_EXTENSION, 0), u".abc") << "sorted";
              EXPECT_EQ(Text(d, IDC_ADD_FILE_TYPE), u"Abc File") << "entry 0 at opening";
              for (const auto& row : rows) {
                SCOPED_TRACE(Dev_Utf16ToUtf8(row.extension));
                // Looks for the row's position instead of assuming it, as the list's order is the
                // reverse of the table's.
                const int at = Entry(d, IDC_ADD_EXTENSION, 0) == row.extension ? 0 : 1;
                Send(d, IDC_ADD_EXTENSION, CB_SETCURSEL, WPARAM(at), 0);
                d->SendMessage(WM_COMMAND, MAKELPARAM(IDC_ADD_EXTENSION, CBN_SELCHANGE),
                               LPARAM(d->GetDlgItem(IDC_ADD_EXTENSION)->m_hWnd));
                EXPECT_EQ(Text(d, IDC_ADD_FILE_TYPE), row.type);
                EXPECT_EQ(Text(d, IDC_ADD_APPLICATION), row.shown);
              }
              d->SendMessage(WM_COMMAND, IDOK, 0);
            });
  Ok();
  // The loop in the dialog chose .zzz and then .abc, so .abc was selected at OK and is the only
  // one added.
  EXPECT_EQ(Shell_GetRegisteredExtAssocs().Str(), u".abc:");
}

TEST_F(OptionPages, ExternalApplicationAddedAndDeletedRoundTrips) {
  SetClass(u".pdf", u"pdffile");
  SetClass(u"pdffile", u"PDF Document");
  SetClass(u"pdffile\\Shell\\Open\\Command", u"\\Windows\\reader.exe \"%1\"");
  Shell_SetRegisteredExtAssocs(u"");
  CPropertyPage* helper = Open(kHelper);
  Choose(helper, IDC_HELPER_SWITCH, 0);
  EXPECT_TRUE(helper->GetDlgItem(IDC_EXT_APP_LIST)->IsWindowVisible());
  EXPECT_TRUE(helper->GetDlgItem(IDC_EXT_APP_ADD)->IsWindowVisible());
  RunInside([&] { Click(helper, IDC_EXT_APP_ADD); },
            [&](CDialog* d) {
              EXPECT_EQ(Count(d, IDC_ADD_EXTENSION), 1);
              EXPECT_EQ(Text(d, IDC_ADD_FILE_TYPE), u"PDF Document");
              // Only the program's file name is shown; the folder before it and the "%1" argument
              // behind it are left out.
              EXPECT_EQ(Text(d, IDC_ADD_APPLICATION), u"reader.exe");
              d->SendMessage(WM_COMMAND, IDOK, 0);
            });
  Ok();
  EXPECT_EQ(Shell_GetRegisteredExtAssocs().Str(), u".pdf:");

  // Every extension listed already: the dialog says so and adds nothing.
  helper = Open(kHelper);
  Choose(helper, IDC_HELPER_SWITCH, 0);
  const size_t before = Drv_Prompts().size();
  // No RunInside here: with nothing left to add the button opens no dialog, just the notice, so
  // the click returns by itself.
  Click(helper, IDC_EXT_APP_ADD);
  ASSERT_EQ(Drv_Prompts().size(), before + 1);
  EXPECT_EQ(Drv_Prompts().back().text, u"All suffixes are associated with applications.");
  EXPECT_EQ(Drv_Prompts().back().caption, u"Add Helper");
  // Delete it again.
  Drv_AnswerPrompts({IDOK});
  // The answer above was queued after the earlier notice had been dealt with, so it goes to the
  // question the Delete button asks. The button works on the selected row, hence the selection
  // made first.
  CWnd* list = helper->GetDlgItem(IDC_EXT_APP_LIST);
  LVITEMW state = {};
  // The mask says which state bits the message may change and the state gives their new values, so
  // both need the bit.
  state.stateMask = state.state = LVIS_SELECTED;
  list->SendMessage(LVM_SETITEMSTATE, 0, LPARAM(&state));
  Click(helper, IDC_EXT_APP_DELETE);
  Ok();
  EXPECT_EQ(Shell_GetRegisteredExtAssocs().Str(), u"");
}

// ---- The plug-in list ----

class PluginListTest : public OptionPages {
 protected:
  // The order matters: the profile application is set before the plug-ins are registered, gamma's
  // stored state is written before Build so that the list can pick it up, and the control is given
  // its source before Init. The names are registered unsorted, one of them empty, to give the sort
  // and the stored states something to show.
  void SetUp() override {
    OptionPages::SetUp();
    Plg_SetProfileApp(app_.get());
    Plg_InitHost(&host_, nullptr);
    for (const char* name : {"beta", "Alpha", "gamma", ""}) {
      PluginDescriptor d{};
      d.size = sizeof d;
      d.name = Str_BufFromCStr(name);
      d.description = Str_BufFromCStr(name);
      d.mime_types = Str_BufFromCStr("application/x-test");
      d.suffixes = Str_BufFromCStr("tst");
      d.type_descriptions = Str_BufFromCStr("test");
      // Libraries: a built-in plug-in would be stored enabled at first.
      d.library_path = Str_AtomFromCStr("\\Program Files\\Larkspan33\\Plugins\\np.dll");
      ASSERT_EQ(Plg_RegisterPlugin(&host_, &d), 1);
    }
    app_->WriteProfileInt(u"Plugins", u"gamma", 1);
    list_.Build(&host_);
    ASSERT_TRUE(window_.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE,
                                 CRect(0, 0, 240, 320), nullptr, 0));
    ASSERT_TRUE(control_.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 230, 200), &window_, 1));
    control_.SetSource(&list_);
    control_.Init();
  }
  // Takes down the control before its parent window, and both before the host whose plug-ins they
  // list. The profile pointer is cleared before the base fixture destroys the application it
  // points to.
  void TearDown() override {
    control_.DestroyWindow();
    window_.DestroyWindow();
    Plg_TermHost(&host_);
    Plg_SetProfileApp(nullptr);
    OptionPages::TearDown();
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (int i = 0; i < control_.GetItemCount(); ++i) names.push_back(control_.GetItemText(i, 0).Str());
    return names;
  }
  // Finds a row by its name, as sorting moves the rows. It gives -1 for a name that isn't listed,
  // which is no valid row for the calls that take it.
  int Row(const char16_t* name) {
    for (int i = 0; i < control_.GetItemCount(); ++i)
      if (control_.GetItemText(i, 0).Str() == name) return i;
    return -1;
  }
  PluginHost host_;
  CPluginList list_;
  CWnd window_;
  CPluginListCtrl control_;
};

TEST_F(PluginListTest, HeaderSortsAscendingThenDescendingIgnoringCase) {
  using Names_ = std::vector<std::u16string>;
  EXPECT_EQ(Names(), (Names_{u"", u"Alpha", u"beta", u"gamma"})) << "the first sort";
  NMLISTVIEW click = {};
  click.hdr.hwndFrom = control_.m_hWnd;
  click.hdr.code = LVN_COLUMNCLICK;
  click.iSubItem = 0;
  LRESULT result = 0;
  // The first click on the column keeps the ascending order the list already has; from then on a
  // click on the same column reverses it.
  control_.OnColumnClick(&click.hdr, &result);
  EXPECT_EQ(Names(), (Names_{u"", u"Alpha", u"beta", u"gamma"}));
  control_.OnColumnClick(&click.hdr, &result);
  EXPECT_EQ(Names(), (Names_{u"gamma", u"beta", u"Alpha", u""}));
}

TEST_F(PluginListTest, StoredStatesAndApply) {
  // Read: no stored value reads 0 and writes 0; an empty name reads 0 and
  // writes nothing.
  EXPECT_EQ(app_->GetProfileInt(u"Plugins", u"beta", 99), 0u);
  // The default of 99 separates a missing value from a stored 0. Beta had no value and now reads
  // 0, so building the list wrote one, while the empty name still gives the default.
  EXPECT_EQ(app_->GetProfileInt(u"Plugins", u"", 99), 99u);
  EXPECT_FALSE(control_.GetCheck(Row(u"beta")));
  EXPECT_TRUE(control_.GetCheck(Row(u"gamma")));
  EXPECT_FALSE(control_.GetCheck(Row(u"")));
  EXPECT_EQ(control_.Apply(), 0) << "nothing newly ticked";

  // Ticking a stored-disabled one asks for a restart; unticking one in use
  // switches it off at once.
  control_.Toggle(Row(u"beta"));
  control_.Toggle(Row(u"gamma"));
  // The item data is the entry's position in Entries(), which stays right when sorting has moved
  // the row, so the row number itself must not be used as an index there.
  EXPECT_EQ(control_.Entries()[size_t(control_.GetItemData(Row(u"beta")))].enabled, 1);
  CPluginEntry* gamma = list_.FindByName("gamma");
  ASSERT_NE(gamma, nullptr);
  // The 1 comes from beta, newly ticked. Gamma's unticking alone asks for no restart, but it is
  // stored all the same.
  EXPECT_EQ(control_.Apply(), 1);
  EXPECT_EQ(app_->GetProfileInt(u"Plugins", u"beta", 99), 1u);
  EXPECT_EQ(app_->GetProfileInt(u"Plugins", u"gamma", 99), 0u);
  EXPECT_EQ(control_.Apply(), 0) << "stored now";
}

// ---- Certificate import ----

TEST_F(OptionPages, ImportFormatFollowsTheExtension) {
  struct Case {
    const char16_t* path;
    int32_t format;
  };
  // Case is ignored and only the beginning of the extension has to match, so .CER is recognised
  // and .pfx2 counts as .pfx. A path without a dot, with nothing behind it or with an unlisted
  // extension such as .pem gives -1.
  const Case cases[] = {
      {u"\\My Documents\\a.CER", IMPORT_FORMAT_PKCS7}, {u"a.pfx2", IMPORT_FORMAT_PKCS12},
      {u"a.der", IMPORT_FORMAT_DER},                   {u"a.P7S", IMPORT_FORMAT_PKCS7},
      {u"a.p12", IMPORT_FORMAT_PKCS12},                {u"nodot", -1},
      {u"a.", -1},                                     {u"a.pem", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shell_CertFormatOfPath(c.path), c.format) << Dev_Utf16ToUtf8(c.path);
}

// "Browse" offers certificate bundles first and any file beside them: a
// DER certificate is found under "All Files (*.*)", picked, and preselects
// its format.
TEST_F(OptionPages, ImportBrowseOffersBundlesAndAnyFile) {
  CreateDirectoryW(u"\\My Documents");
  for (const char16_t* name : {u"id.pfx", u"bank.p12", u"root.der"})
    PutFile(CString(u"\\My Documents\\") + name, "bytes");
  CCertImportDialog dialog(static_cast<CertList*>(nullptr), nullptr);
  RunInside([&] { EXPECT_EQ(dialog.DoModal(), IDCANCEL); },
            [&](CDialog* d) {
              bool chosen = false;
              // A second modal level: the chooser opens inside the Click below, so its work is
              // queued just before that click, from within the work done in the import dialog.
              Drv_Call([&] {
                auto* chooser =
                    dynamic_cast<CFileChooserDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
                ASSERT_NE(chooser, nullptr) << "the file chooser is up";
                CFilePane& pane = chooser->Pane();
                EXPECT_TRUE(pane.m_type.IsWindowEnabled());
                ASSERT_EQ(pane.m_type.GetCount(), 2);
                CString row;
                pane.m_type.GetLBText(0, row);
                EXPECT_EQ(row.Str(), u"Certificate file (*.pfx,*p12)");
                pane.m_type.GetLBText(1, row);
                EXPECT_EQ(row.Str(), u"All Files (*.*)");
                EXPECT_EQ(pane.m_type.GetCurSel(), 0);
                CFileTreeCtrl& tree = pane.m_tree;
                // A file of My Documents as the tree lists it (whole names:
                // the two patterns' extensions differ), or null.
                auto file = [&tree](const char16_t* name) -> HTREEITEM {
                  // The folder and its children are looked up anew on each call, because a change
                  // of the type changes which files the tree holds: root.der is absent under the
                  // first type and present under the second.
                  tree.ExpandPath(u"\\My Documents");
                  HTREEITEM folder = tree.FindPath(u"\\My Documents");
                  for (HTREEITEM c = folder ? tree.GetChildItem(folder) : nullptr; c;
                       c = tree.GetNextSiblingItem(c))
                    if (tree.GetItemText(c) == name) return c;
                  return nullptr;
                };
                EXPECT_NE(file(u"id.pfx"), nullptr);
                EXPECT_NE(file(u"bank.p12"), nullptr);
                EXPECT_EQ(file(u"root.der"), nullptr);
                pane.m_type.SetCurSel(1);
                // SetCurSel sends no notice, so the handler that filters the tree again is called
                // by hand.
                chooser->OnTypeChanged();
                HTREEITEM der = file(u"root.der");
                ASSERT_NE(der, nullptr);
                tree.SelectItem(der);
                chosen = true;
                chooser->SendMessage(WM_COMMAND, IDOK, 0);
              });
              Click(d, IDC_IMPORT_BROWSE);
              EXPECT_TRUE(chosen);
              EXPECT_EQ(Text(d, IDC_IMPORT_PATH), u"\\My Documents\\root.der");
              // The format numbers serve as positions in the list, so the constants and the order
              // of its entries have to stay in step.
              EXPECT_EQ(Selected(d, IDC_IMPORT_FORMAT), IMPORT_FORMAT_DER);
              d->SendMessage(WM_COMMAND, IDCANCEL, 0);
            });
}

TEST_F(OptionPages, ImportWithoutAFileSaysSoOrNothing) {
  struct Case {
    const char16_t* path;
    size_t prompts;
  };
  const Case cases[] = {{u"", 0}, {u"\\none.der", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.path));
    CCertImportDialog dialog(static_cast<CertList*>(nullptr), nullptr);
    const size_t before = Drv_Prompts().size();
    // DoModal gives IDOK in both rows, so the dialog's result doesn't say whether a certificate
    // was imported; the only difference here is the prompt.
    RunInside([&] { EXPECT_EQ(dialog.DoModal(), IDOK); },
              [&](CDialog* d) {
                EXPECT_EQ(Count(d, IDC_IMPORT_FORMAT), 3);
                d->SetDlgItemText(IDC_IMPORT_PATH, c.path);
                d->SendMessage(WM_COMMAND, IDOK, 0);
              });
    ASSERT_EQ(Drv_Prompts().size() - before, c.prompts);
    if (c.prompts) {
      EXPECT_EQ(Drv_Prompts().back().text, u"Cannot open file.");
      EXPECT_EQ(Drv_Prompts().back().caption, u"Import Certificate");
    }
  }
}

TEST_F(OptionPages, SettingsRunTellsOfTheMailAndOfTheView) {
  // Switches the user's mailer on while its command is empty, a state the Helper page's own
  // handler would refuse. OK finds it there and leaves the notice for after the sheet.
  Shell_SetMailOptions(1, 1);
  Shell_SetUserMailCommandLine(u"");
  Shell_SetArchiveLangSet(0);
  const size_t before = Drv_Prompts().size();
  Drv_Call([&] {
    auto* sheet = dynamic_cast<CBrowserOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(sheet, nullptr);
    // The page has to be shown, since OK passes over pages that were never made and the mail
    // notice would not come.
    sheet->SetActivePage(kHelper);
    sheet->m_view->m_advancedChanged = 1;  // as View - Advanced leaves it
    sheet->PressButton(CPropertySheet::PSBTN_OK);
  });
  Shell_ShowBrowserSettings();
  std::vector<std::u16string> captions;
  for (size_t i = before; i < Drv_Prompts().size(); ++i) captions.push_back(Drv_Prompts()[i].caption);
  // The order is part of the check: the restart notice comes first, the one about the mail command
  // second.
  EXPECT_EQ(captions, (std::vector<std::u16string>{u"Browser Setting", u"Start Application"}));
}

TEST_F(OptionPages, NewFaceFromViewAdvancedBringsTheRestartNoticeAfterTheSheet) {
  Shell_SetProportionalFont(0);
  Shell_SetFontFace(u"");
  const size_t before = Drv_Prompts().size();
  CString chosen;
  // Three modal windows are nested here. Each level's work is queued directly before the click
  // that opens its window and ends by closing it, so control unwinds from the fonts to the
  // advanced dialog to the sheet. Queued earlier, an inner step would meet the wrong active
  // window.
  Drv_Call([&] {
    auto* sheet = dynamic_cast<CBrowserOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(kView);
    Drv_Call([&] {  // in View - Advanced
      CWnd* advanced = CWnd::FromHandlePermanent(GetActiveWindow());
      ASSERT_NE(dynamic_cast<CViewAdvancedDialog*>(advanced), nullptr);
      Drv_Call([&] {  // in Font Setting
        auto* fonts = dynamic_cast<CFontSettingDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
        ASSERT_NE(fonts, nullptr);
        // Entry 1 is chosen below, so the list needs at least two.
        ASSERT_GT(Count(fonts, IDC_FONT_LIST), 1);
        Choose(fonts, IDC_FONT_LIST, 1);
        chosen = fonts->m_face;
        fonts->SendMessage(WM_COMMAND, IDOK, 0);
      });
      Click(advanced, IDC_FONT_CHANGE);
      EXPECT_EQ(Text(advanced, IDC_FONT_FACE), chosen.Str()) << "the field shows the new face";
      advanced->SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    Click(sheet->GetPage(kView), IDC_VIEW_ADVANCED);
    // The flag is set although the advanced dialog was cancelled: the new face was stored by the
    // font dialog's own OK. It also outlasts the sheet's Cancel, which is what brings the notice.
    EXPECT_EQ(sheet->m_view->m_advancedChanged, 1);
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  Shell_ShowBrowserSettings();
  EXPECT_EQ(Shell_GetFontFace(), chosen) << "the font dialog's OK survives both cancels";
  ASSERT_EQ(Drv_Prompts().size(), before + 1);
  EXPECT_EQ(Drv_Prompts().back().caption, u"Browser Setting");
}

// A user style sheet switched on in Misc - Advanced brings the restart
// notice once the sheet closes, though the sheet itself is cancelled.
TEST_F(OptionPages, UserStyleSheetFromMiscAdvancedBringsTheRestartNoticeAfterTheSheet) {
  // Begins with the style sheet off and no path, so that switching it on counts as a change.
  Shell_SetUserStyleSheet(0, u"");
  const size_t before = Drv_Prompts().size();
  Drv_Call([&] {
    auto* sheet = dynamic_cast<CBrowserOptionSheet*>(CWnd::FromHandlePermanent(GetActiveWindow()));
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(kMisc);
    Drv_Call([&] {  // in Misc - Advanced
      CWnd* advanced = CWnd::FromHandlePermanent(GetActiveWindow());
      ASSERT_NE(dynamic_cast<CMiscAdvancedDialog*>(advanced), nullptr);
      advanced->CheckDlgButton(IDC_USE_USER_CSS, BST_CHECKED);
      // The box above was ticked without its handler, so the path field may still be greyed. Its
      // text can be set all the same, and OK reads both controls.
      advanced->SetDlgItemText(IDC_USER_CSS_PATH, u"\\My Documents\\mine.css");
      advanced->SendMessage(WM_COMMAND, IDOK, 0);
    });
    Click(sheet->GetPage(kMisc), IDC_ADVANCED_SETTING);
    // Read after the advanced dialog has closed with OK and before the sheet is cancelled: the
    // change has already reached the Misc page, where Cancel doesn't take it back.
    EXPECT_EQ(sheet->m_misc->m_styleSheetChanged, 1);
    sheet->PressButton(CPropertySheet::PSBTN_CANCEL);
  });
  Shell_ShowBrowserSettings();
  ASSERT_EQ(Drv_Prompts().size(), before + 1);
  EXPECT_EQ(Drv_Prompts().back().caption, u"Browser Setting");
}

}  // namespace
