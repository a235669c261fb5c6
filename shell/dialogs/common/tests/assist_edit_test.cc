// The input-assist edit in a test dialog on the headless screen: the list
// of earlier entries under the edit while typing, its height, deleting,
// a tap on a suggestion, Enter, and the plain edit it is when disabled.
#include "shell/dialogs/common/assist_edit.h"

#include <string>
#include <vector>

#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

class TestDialog : public CDialog {
 public:
  // The template carries no items, so the dialog starts empty and each test adds its own edit.
  // MoveWindow takes a width and height, not corners: the dialog covers x 20 to 240 and y 40 to
  // 300, inside the 240 by 320 screen.
  BOOL Make() {
    static const AfxDialogTemplate kTemplate = {0, u"Assist", WS_POPUP | WS_BORDER | WS_VISIBLE,
                                                150, 180, nullptr, 0};
    m_bFullScreen = FALSE;
    if (!CreateFromTemplate(&kTemplate, nullptr, FALSE)) return FALSE;
    // Away from the screen's corner: the list is placed in the dialog's
    // own coordinates.
    MoveWindow(20, 40, 220, 260, TRUE);
    return TRUE;
  }
};

// Copies the entries from the head on, which is the most recent one. GetNext moves p forward as it
// returns, so the loop ends at the null position; an empty list gives an empty vector.
std::vector<std::u16string> Entries(CMRUList& list) {
  std::vector<std::u16string> out;
  for (POSITION p = list.GetHeadPosition(); p;) out.push_back(list.GetNext(p).Str());
  return out;
}

class AssistEdit : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    ASSERT_TRUE(dialog_.Make());
  }
  // Takes down in the reverse order of SetUp, since the dialog's window needs the running driver.
  // TearDown also runs after a failed SetUp, when there may be no window to destroy.
  void TearDown() override {
    if (dialog_.m_hWnd) dialog_.DestroyWindow();
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  // Entries are added oldest first, so the last one given ends up at the head. A failed ASSERT
  // here leaves only this helper, not the calling test.
  void Make(CEditWithAssist& edit, const std::vector<const char16_t*>& oldest_first) {
    for (const char16_t* text : oldest_first) list_.Add(text);
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                            CRect(8, 8, 200, 28), &dialog_, 100));
    edit.SetList(&list_);
    ASSERT_NE(edit.CreateAssistList(&dialog_), 0);
  }
  // A key as the message loop offers it, then the text it leaves.
  static BOOL Key(CEditWithAssist& edit, WPARAM key) {
    MSG msg{};
    msg.hwnd = edit.m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    return edit.PreTranslateMessage(&msg);
  }
  // The key must come before the text, because it decides whether the changed text may open the
  // list: "se" opens it after 'A' but not after VK_BACK. The message is only offered to
  // PreTranslateMessage and never dispatched, so the text has to be set by hand.
  static void Type(CEditWithAssist& edit, const char16_t* text, WPARAM key = 'A') {
    Key(edit, key);
    edit.SetWindowText(text);
    Drv_RunUntilIdle();
  }
  // The handle is tested first because a disabled edit has no list window.
  static bool Shown(CEditWithAssist& edit) {
    return edit.m_assistList.m_hWnd && edit.m_assistList.IsWindowVisible();
  }
  TestDialog dialog_;
  CMRUList list_{10};
};

TEST_F(AssistEdit, TheListHasOneRowMoreThanItsMatchesUpToFive) {
  const struct {
    std::vector<const char16_t*> entries;
    const char16_t* typed;
    int rows;
    std::vector<std::u16string> shown;
  } cases[] = {
      {{u"alpha", u"beta", u"album"}, u"al", 3, {u"album", u"alpha"}},
      {{u"a1", u"a2", u"a3", u"a4", u"a5", u"a6", u"a7"}, u"a", 6,
       {u"a7", u"a6", u"a5", u"a4", u"a3", u"a2", u"a1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.typed));
    // The cases share list_; without this, "alpha" and "album" would also match the second case's
    // "a".
    list_.RemoveAllEntries();
    CEditWithAssist edit(TRUE);
    Make(edit, c.entries);
    // With a height of 0 the box height check below could pass on an empty box.
    ASSERT_GT(edit.m_itemHeight, 0);
    Type(edit, c.typed);
    ASSERT_TRUE(Shown(edit));
    std::vector<std::u16string> shown;
    for (int i = 0; i < edit.m_assistList.GetCount(); ++i) {
      CString text;
      edit.m_assistList.GetText(i, text);
      shown.push_back(text.Str());
    }
    // All matches are in the list, newest first, even when the box is shorter: seven entries here,
    // but a box of six rows.
    EXPECT_EQ(shown, c.shown);
    CRect box, field;
    edit.m_assistList.GetWindowRect(&box);
    edit.GetWindowRect(&field);
    EXPECT_EQ(box.Height(), c.rows * edit.m_itemHeight);
    EXPECT_EQ(box.top, field.bottom);  // right under the edit
    EXPECT_EQ(box.left, field.left);
    EXPECT_EQ(box.Width(), field.Width());
    // Nothing that begins with the text: no list.
    Type(edit, u"zz");
    EXPECT_FALSE(Shown(edit));
    edit.DestroyWindow();
  }
}

TEST_F(AssistEdit, DeletingNeverOpensTheListTheNextTypedCharacterDoes) {
  CEditWithAssist edit(TRUE);
  Make(edit, {u"search", u"seaside", u"other"});
  Type(edit, u"sea");
  EXPECT_TRUE(Shown(edit));
  // "se" still begins two entries, so it is the key and not a lack of matches that keeps the list
  // closed.
  Type(edit, u"se", VK_BACK);
  EXPECT_FALSE(Shown(edit));
  Type(edit, u"s", VK_DELETE);
  EXPECT_FALSE(Shown(edit));
  Type(edit, u"se");
  EXPECT_TRUE(Shown(edit));
}

TEST_F(AssistEdit, ATapFillsTheEditAndMovesTheEntryToTheFront) {
  CEditWithAssist edit(TRUE);
  Make(edit, {u"carrot", u"cabbage", u"onion"});
  Type(edit, u"ca");
  ASSERT_TRUE(Shown(edit));
  ASSERT_EQ(edit.m_assistList.GetCount(), 2);  // cabbage, carrot
  CRect second;
  edit.m_assistList.GetWindowRect(&second);
  // One and a half rows down is the middle of the second row: with rows of 16 pixels, 24 lies
  // between 16 and 32.
  Drv_Tap(second.left + 10, second.top + edit.m_itemHeight + edit.m_itemHeight / 2);
  Drv_RunUntilIdle();
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text.Str(), u"carrot");
  // Before the tap the order was onion, cabbage, carrot. The tapped entry is moved, not added
  // again, so the count stays three.
  EXPECT_EQ(Entries(list_), (std::vector<std::u16string>{u"carrot", u"onion", u"cabbage"}));
  EXPECT_FALSE(Shown(edit));
}

TEST_F(AssistEdit, EnterRecordsTheTypedText) {
  CEditWithAssist edit(TRUE);
  Make(edit, {u"one", u"twelve"});
  Type(edit, u"tw");
  EXPECT_TRUE(Shown(edit));
  // No entry begins with "two", so Enter records text that is new to the list.
  Type(edit, u"two");
  EXPECT_TRUE(Key(edit, VK_RETURN)) << "Enter is the edit's";
  EXPECT_TRUE(Key(edit, VK_TAB)) << "so is Tab";
  // "two" is there once: the Tab after Enter adds no second copy.
  EXPECT_EQ(Entries(list_), (std::vector<std::u16string>{u"two", u"twelve", u"one"}));
  EXPECT_FALSE(Shown(edit));
}

TEST_F(AssistEdit, DisabledItIsAPlainEdit) {
  CEditWithAssist edit(FALSE);
  // Make asserts that CreateAssistList does not answer 0, so a disabled edit reports success
  // without creating a window.
  Make(edit, {u"alpha", u"album"});
  EXPECT_EQ(edit.m_assistList.m_hWnd, nullptr);
  EXPECT_EQ(edit.FillAssistList(CString(u"al")), 1);
  EXPECT_EQ(edit.ClearAssistList(), 1);
  Type(edit, u"al");
  EXPECT_FALSE(Shown(edit));
  Key(edit, VK_RETURN);
  // Enter left "al" out: a disabled edit does not touch the list it was given.
  EXPECT_EQ(Entries(list_), (std::vector<std::u16string>{u"album", u"alpha"}));
  EXPECT_EQ(edit.CreateAssistList(nullptr), 0);  // no parent: the one failure
}

}  // namespace
