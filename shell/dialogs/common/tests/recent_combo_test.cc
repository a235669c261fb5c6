// Recent-item combo boxes on the headless screen: completion while typing,
// the typing states, the commit, the location bar's Enter and the
// tap-and-hold menu.
#include "shell/dialogs/common/recent_combo.h"

#include <memory>

#include "device/framework/controls.h"
#include "device/process.h"
#include "device/system.h"
#include "device/ui/driver.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

struct Opened {
  std::vector<std::u16string> urls;
  int restored = 0;
  int focused = 0;
  int auto_completion = 1;
  CString typed;
};
Opened* g_opened = nullptr;

int KnownScheme(const CString& text) {
  for (const char16_t* scheme : {u"mailto:", u"about:", u"javascript:"})
    if (text.Left(int(std::u16string(scheme).size())) == scheme) return 1;
  return 0;
}

class ComboTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    frame_ = new CFrameWnd;
    ASSERT_TRUE(frame_->Create(nullptr, u"Combo", WS_VISIBLE, CRect(0, 0, 240, 320)));
    g_opened = &opened_;
    LocationBarHooks hooks;
    hooks.open_url = [](const CString& url) { g_opened->urls.push_back(url.Str()); };
    hooks.show_active_url = [] { ++g_opened->restored; };
    hooks.focus_page = [] { ++g_opened->focused; };
    hooks.use_auto_completion = [] { return g_opened->auto_completion; };
    hooks.has_known_scheme = KnownScheme;
    hooks.typed_text = &opened_.typed;
    Shell_SetLocationBarHooks(hooks);
  }
  void TearDown() override {
    Shell_SetLocationBarHooks(LocationBarHooks{});
    g_opened = nullptr;
    if (frame_->m_hWnd) frame_->DestroyWindow();
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  void Make(CMRUComboBox& box, CMRUList* list, UINT id = 7) {
    ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                           CRect(0, 0, 200, 120), frame_, id));
    box.SetList(list);
  }
  // A key as the message loop offers it to the box.
  static BOOL Key(CMRUComboBox& box, WPARAM key) {
    MSG msg{};
    msg.hwnd = box.m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    return box.PreTranslateMessage(&msg);
  }
  // Typing a text: the key first, then the field's change.
  // The key, then the text it leaves in the edit field, which reports the
  // change as the user's.
  static void Type(CMRUComboBox& box, const char16_t* text, WPARAM key = 'A') {
    Key(box, key);
    ::SetWindowTextW(::GetWindow(box.m_hWnd, GW_CHILD), text);
  }
  // A pick from the open list: no edit change.
  static void Pick(CMRUComboBox& box, int index) { box.SetCurSel(index); }
  static std::vector<std::u16string> Items(CComboBox& box) {
    std::vector<std::u16string> out;
    for (int i = 0; i < box.GetCount(); ++i) {
      CString text;
      box.GetLBText(i, text);
      out.push_back(text.Str());
    }
    return out;
  }

  CFrameWnd* frame_ = nullptr;
  Opened opened_;
};

TEST(TypedAddress, SchemeRules) {
  Shell_SetLocationBarHooks(LocationBarHooks{});
  struct Case {
    const char16_t* text;
    const char16_t* with_hook;     // the URL registry knows mailto: and about:
    const char16_t* without_hook;  // only "://" counts
  } cases[] = {
      {u"abc", u"http://abc", u"http://abc"},
      {u"localhost:8080/x", u"http://localhost:8080/x", u"http://localhost:8080/x"},
      {u"mailto:a@b", u"mailto:a@b", u"http://mailto:a@b"},
      {u"about:blank", u"about:blank", u"http://about:blank"},
      {u"https://x/", u"https://x/", u"https://x/"},
      {u"a/b?u=ftp://c", u"a/b?u=ftp://c", u"a/b?u=ftp://c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shell_CompleteTypedAddress(c.text), CString(c.without_hook));
  LocationBarHooks hooks;
  hooks.has_known_scheme = KnownScheme;
  Shell_SetLocationBarHooks(hooks);
  for (const Case& c : cases) EXPECT_EQ(Shell_CompleteTypedAddress(c.text), CString(c.with_hook));
  Shell_SetLocationBarHooks(LocationBarHooks{});
}

TEST_F(ComboTest, SearchBoxCompletesAndBackspaceNeverRecompletes) {
  CBrowserSearchTextList list;
  list.Add(u"abc");
  list.Add(u"xyz");
  CBrowserSearchTextComboBox box;
  Make(box, &list);
  EXPECT_EQ(box.m_bShowInputPanel, 1u);
  Type(box, u"a");
  EXPECT_TRUE(box.GetDroppedState());
  EXPECT_EQ(Items(box), (std::vector<std::u16string>{u"abc"}));
  box.ShowDropDown(FALSE);
  box.ClearDropDown();
  Type(box, u"", VK_BACK);
  EXPECT_EQ(box.m_typingState, kDeleting);
  EXPECT_FALSE(box.GetDroppedState());
  EXPECT_EQ(box.GetCount(), 0);
  Type(box, u"a", VK_BACK);  // still deleting: no refill
  EXPECT_EQ(box.GetCount(), 0);
  Type(box, u"ab");
  EXPECT_EQ(Items(box), (std::vector<std::u16string>{u"abc"}));
  // Enter records the typed text (the list had matches, the first is picked
  // by nothing: the text itself is kept only when nothing matches).
  box.ShowDropDown(FALSE);
  Type(box, u"new text");
  EXPECT_EQ(Key(box, VK_RETURN), TRUE);
  EXPECT_EQ(list.GetHead(), CString(u"new text"));
  EXPECT_EQ(box.m_typingState, kTyping);
}

TEST_F(ComboTest, PickingTheFirstItemKeepsTheOrderAndTheThirdMovesFirst) {
  CBrowserSearchTextList list;
  for (const char16_t* text : {u"a3", u"a2", u"a1"}) list.Add(text);  // a1, a2, a3
  CBrowserSearchTextComboBox box;
  Make(box, &list);
  Key(box, 'A');
  box.OnDropDown();
  ASSERT_EQ(box.GetCount(), 3);
  Pick(box, 0);
  box.OnSelEndOk();
  EXPECT_EQ(ToVector(list), (std::vector<std::u16string>{u"a1", u"a2", u"a3"}));
  box.m_bBusy = 1;
  box.SetWindowText(u"a");
  box.m_bBusy = 0;
  box.OnDropDown();
  Pick(box, 2);
  box.OnSelEndOk();
  EXPECT_EQ(ToVector(list), (std::vector<std::u16string>{u"a3", u"a1", u"a2"}));
  EXPECT_EQ(box.m_typingState, kCommitted);
}

TEST_F(ComboTest, LocationEnterCompletesRecordsAsTypedAndOpens) {
  CBrowserURLList list;
  CBrowserURLComboBox box;
  Make(box, &list, 1963);
  Type(box, u"abc");
  Key(box, VK_RETURN);
  EXPECT_EQ(opened_.urls, (std::vector<std::u16string>{u"http://abc"}));
  EXPECT_EQ(list.GetHead(), CString(u"abc"));
  EXPECT_EQ(opened_.focused, 1);
  CString shown;
  box.GetWindowText(shown);
  EXPECT_EQ(shown, CString(u"http://abc"));
  // A known scheme is used as it stands.
  Type(box, u"mailto:a@b");
  Key(box, VK_RETURN);
  EXPECT_EQ(opened_.urls.back(), u"mailto:a@b");
  // Empty: only the page's address comes back.
  const int restored = opened_.restored;
  Type(box, u"");
  Key(box, VK_RETURN);
  EXPECT_EQ(opened_.urls.size(), 2u);
  EXPECT_EQ(opened_.restored, restored + 1);
  EXPECT_EQ(ToVector(list), (std::vector<std::u16string>{u"mailto:a@b", u"abc"}));
}

TEST_F(ComboTest, LocationListShowsEverythingAndAutoCompletionCanBeOff) {
  CBrowserURLList list;
  list.Add(u"http://one/");
  list.Add(u"zzz");
  CBrowserURLComboBox box;
  Make(box, &list, 1963);
  box.SetWindowText(u"http");
  box.OnDropDown();
  EXPECT_EQ(Items(box), (std::vector<std::u16string>{u"zzz", u"http://one/"}));
  box.ClearDropDown();
  Type(box, u"ht");
  EXPECT_EQ(opened_.typed, CString(u"ht"));
  EXPECT_TRUE(box.GetDroppedState());
  CString text;
  box.GetWindowText(text);
  EXPECT_EQ(text, CString(u"ht"));  // the field keeps what was typed
  box.ShowDropDown(FALSE);
  opened_.auto_completion = 0;
  Type(box, u"htt");
  EXPECT_FALSE(box.GetDroppedState());
  // The search boxes still complete.
  CBrowserSearchTextList texts;
  texts.Add(u"htxx");
  CBrowserSearchTextComboBox search;
  Make(search, &texts, 8);
  Type(search, u"ht");
  EXPECT_TRUE(search.GetDroppedState());
}

// After a restart the list shows the addresses typed before, newest first;
// a pick waits for the list to close before it reaches the field.
TEST_F(ComboTest, LocationListAfterARestartAndAPendingPick) {
  Dev_SetModulePath(u"\\Larkspan\\browser.exe");
  std::filesystem::create_directories(HostPath(u"\\Larkspan"));
  {
    CBrowserURLList list;
    CBrowserURLComboBox box;
    Make(box, &list, 1963);
    for (const char16_t* text : {u"first.example", u"second.example"}) {
      Type(box, text);
      Key(box, VK_RETURN);
    }
    ASSERT_EQ(list.Save(), 1);
  }
  CBrowserURLList list;
  ASSERT_EQ(list.Load(), 1);
  CBrowserURLComboBox box;
  Make(box, &list, 1963);
  box.OnDropDown();
  EXPECT_EQ(Items(box), (std::vector<std::u16string>{u"second.example", u"first.example"}));
  Pick(box, 1);
  box.OnSelEndOk();
  EXPECT_EQ(box.m_bSelectionPending, 1u);
  EXPECT_EQ(box.m_pendingIndex, 1);
  box.OnCloseUp();
  CString text;
  box.GetWindowText(text);
  EXPECT_EQ(text, CString(u"first.example"));
  EXPECT_EQ(box.m_pendingIndex, -1);
  EXPECT_EQ(box.m_bSelectionPending, 0u);
}

TEST_F(ComboTest, TapAndHoldMenuGreysWhatCannotBeDone) {
  CBrowserSearchTextComboBox box;
  Make(box, nullptr);
  Dev_SetClipboardText(u"");
  box.SetWindowText(u"");
  HMENU menu = box.MakeEditMenu();
  ASSERT_NE(menu, nullptr);
  for (uint32_t id : {ID_EDIT_CUT_TEXT, ID_EDIT_COPY_TEXT, ID_EDIT_PASTE_TEXT})
    EXPECT_TRUE(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) << id;
  EXPECT_FALSE(GetMenuState(menu, ID_EDIT_CLEAR_TEXT, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(GetMenuItemCount(menu), 6);
  DestroyMenu(menu);
  Dev_SetClipboardText(u"clip");
  box.SetWindowText(u"some text");
  box.SetEditSel(0, 4);
  menu = box.MakeEditMenu();
  for (uint32_t id : {ID_EDIT_CUT_TEXT, ID_EDIT_COPY_TEXT, ID_EDIT_PASTE_TEXT})
    EXPECT_FALSE(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) << id;
  DestroyMenu(menu);
}

// The location box taking the focus marks the frame's location focus, and
// with the automatic input panel has the frame lay itself out again.
TEST_F(ComboTest, LocationFocusRefreshesThePanelOnlyWhenAutomatic) {
  static int refreshes = 0, focus = -1, automatic = 0;
  LocationBarHooks hooks = Shell_GetLocationBarHooks();
  hooks.set_location_focus = [](int focused) { focus = focused; };
  hooks.auto_input_panel = [] { return automatic; };
  Shell_SetLocationBarHooks(hooks);
  ShellDialogHost host{};
  host.refresh_input_panel = [] { return ++refreshes; };
  Shell_SetDialogHost(&host);
  CBrowserURLComboBox box;
  Make(box, nullptr);
  struct Case {
    int automatic;
    int refreshes;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.automatic);
    automatic = c.automatic;
    refreshes = 0;
    box.OnSetFocus();
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(refreshes, c.refreshes);
    box.OnKillFocus();
    EXPECT_EQ(focus, 0);
  }
  Shell_SetDialogHost(nullptr);
}

TEST_F(ComboTest, AutoCruiseBoxKeepsItsSelection) {
  CAutoCruiseComboBox box;
  ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 200, 120), frame_,
                         9));
  for (const char16_t* text : {u"a", u"b", u"c"}) box.AddString(text);
  box.SetCurSel(2);
  box.SaveSelection();
  box.SetCurSel(0);
  box.RestoreSelection();
  EXPECT_EQ(box.GetCurSel(), 2);
  box.m_savedIndex = 10;
  box.RestoreSelection();
  EXPECT_EQ(box.GetCurSel(), 0);
}

}  // namespace

// The main frame's band bar: a line under each band, a border round it, the
// frame's bar id, and the frame remembered.
TEST_F(ComboTest, TheBandBarIsBorderedAndKnowsItsFrame) {
  CBrowserReBar bands;
  ASSERT_TRUE(bands.Create(frame_));
  EXPECT_EQ(bands.m_pFrame, frame_);
  EXPECT_EQ(bands.GetDlgCtrlID(), 0xE804);
  EXPECT_EQ(bands.GetParent(), frame_);
  const DWORD style = bands.GetStyle();
  EXPECT_EQ(style & 0xFFFF0000u, 0x56800000u);
  EXPECT_EQ(style & RBS_BANDBORDERS, RBS_BANDBORDERS);
  bands.DestroyWindow();
}
