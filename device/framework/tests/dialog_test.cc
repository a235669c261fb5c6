// A dialog with every control, driven by the pen and the keys, checked
// through data exchange and on the screen; modal runs; property sheets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "device/framework/internal.h"
#include "device/framework/tests/fixture.h"

namespace {

class CEveryDialog : public CDialog {
 public:
  CEveryDialog() : CDialog(IDD_EVERY) {}
  CString m_name = u"Bob";
  CString m_password;
  int m_number = 7;
  CString m_notes;
  int m_check = 0;
  int m_radio = 0;
  int m_choice = 1;
  CString m_city;
  int m_list = -1;
  CListCtrl m_view;
  CTreeCtrl m_tree;
  CTabCtrl m_tabs;
  CSpinButtonCtrl m_spin;
  int name_changes = 0;    // EN_CHANGE from the name field
  int choice_changes = 0;  // CBN_SELCHANGE from the choice
  int init_calls = 0;

  BOOL OnInitDialog() override {
    ++init_calls;
    m_bFullScreen = TRUE;
    for (const char16_t* s : {u"Never", u"Daily", u"Weekly"}) {
      SendDlgItemMessage(IDC_CHOICE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    for (const char16_t* s : {u"Oslo", u"Rome"}) {
      SendDlgItemMessage(IDC_CITY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    for (const char16_t* s : {u"one", u"two"}) {
      SendDlgItemMessage(IDC_LISTBOX, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    BOOL r = CDialog::OnInitDialog();
    m_view.InsertColumn(0, u"Site", LVCFMT_LEFT, 100);
    m_view.InsertColumn(1, u"Visits", LVCFMT_RIGHT, 60);
    m_view.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    m_view.InsertItem(0, u"example.org");
    m_view.SetItemText(0, 1, u"3");
    HTREEITEM root = m_tree.InsertItem(u"Folders");
    m_tree.InsertItem(u"Mail", root);
    m_tabs.InsertItem(0, u"General");
    m_tabs.InsertItem(1, u"Advanced");
    m_spin.SetBuddy(GetDlgItem(IDC_NUMBER));
    m_spin.SetRange32(0, 100);
    SendDlgItemMessage(IDC_PROGRESS, PBM_SETPOS, 50);
    return r;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_NAME, m_name);
    DDV_MaxChars(dx, m_name, 20);
    DDX_Text(dx, IDC_PASSWORD, m_password);
    DDX_Text(dx, IDC_NUMBER, m_number);
    DDX_Text(dx, IDC_NOTES, m_notes);
    DDX_Check(dx, IDC_CHECK, m_check);
    DDX_Radio(dx, IDC_RADIO_A, m_radio);
    DDX_CBIndex(dx, IDC_CHOICE, m_choice);
    DDX_CBString(dx, IDC_CITY, m_city);
    DDX_LBIndex(dx, IDC_LISTBOX, m_list);
    DDX_Control(dx, IDC_LISTVIEW, m_view);
    DDX_Control(dx, IDC_TREE, m_tree);
    DDX_Control(dx, IDC_TABS, m_tabs);
    DDX_Control(dx, IDC_SPIN, m_spin);
  }
  void OnNameChange() { ++name_changes; }
  void OnChoiceChange() { ++choice_changes; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEveryDialog, CDialog)
ON_EN_CHANGE(IDC_NAME, OnNameChange)
ON_CBN_SELCHANGE(IDC_CHOICE, OnChoiceChange)
END_MESSAGE_MAP()

// Pixels in the window's rectangle that differ from `background`.
int Inked(HWND w, COLORREF background) {
  RECT r;
  GetWindowRect(w, &r);
  int n = 0;
  for (int y = r.top + 2; y < r.bottom - 2; ++y) {
    for (int x = r.left + 2; x < r.right - 2; ++x) n += Drv_Pixel(x, y) != background;
  }
  return n;
}

}  // namespace

TEST_F(FrameworkUi, EveryControlByPenAndKeys) {
  CEveryDialog dlg;
  ASSERT_TRUE(dlg.Create(IDD_EVERY));
  Pump();
  EXPECT_EQ(dlg.init_calls, 1);
  // Shown over the work area below the task bar, with the members' values.
  CRect r;
  dlg.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(Afx_GetWorkArea()));
  CString text;
  dlg.GetDlgItemText(IDC_NAME, text);
  EXPECT_EQ(text, u"Bob");
  dlg.GetDlgItemText(IDC_CHOICE, text);
  EXPECT_EQ(text, u"Daily");
  EXPECT_EQ(dlg.GetDlgItemInt(IDC_NUMBER), 7u);
  // The first tab stop has the focus, its text selected.
  EXPECT_EQ(GetFocus(), dlg.GetDlgItem(IDC_NAME)->m_hWnd);

  HWND name = dlg.GetDlgItem(IDC_NAME)->m_hWnd;
  HWND password = dlg.GetDlgItem(IDC_PASSWORD)->m_hWnd;
  COLORREF window_colour = GetSysColor(COLOR_WINDOW);
  int blank = Inked(password, window_colour);  // an empty field without the focus
  Drv_Type(u"Ann");                            // replaces the selected "Bob"
  Drv_Key(VK_TAB);
  Drv_Type(u"s3cret");
  Drv_Key(VK_TAB);
  Drv_Key(VK_BACK);
  Drv_Type(u"4x2");  // the number field refuses the letter
  Pump();
  EXPECT_GT(dlg.name_changes, 0);
  EXPECT_GT(Inked(name, window_colour), blank);

  EXPECT_EQ(dlg.GetDlgItemInt(IDC_NUMBER), 42u);
  // The spin button steps the number field: its upper half counts up.
  RECT sr;
  dlg.m_spin.GetWindowRect(&sr);
  Drv_Tap((sr.left + sr.right) / 2, sr.top + 2);
  Drv_Tap((sr.left + sr.right) / 2, sr.top + 2);
  Drv_Tap((sr.left + sr.right) / 2, sr.bottom - 2);
  Pump();
  EXPECT_EQ(dlg.m_spin.GetPos32(), 1);
  EXPECT_EQ(dlg.GetDlgItemInt(IDC_NUMBER), 1u);

  HWND check = dlg.GetDlgItem(IDC_CHECK)->m_hWnd;
  RECT cr;
  GetWindowRect(check, &cr);
  int before = Inked(check, window_colour);
  TapOn(check);
  TapOn(dlg.GetDlgItem(IDC_RADIO_B)->m_hWnd);
  Pump();
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_CHECK), 1u);
  EXPECT_GT(Inked(check, window_colour), before);  // the mark is drawn
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_RADIO_A), 0u);

  // The choice: focus by pen opens its list; a tap on an item takes it.
  HWND choice = dlg.GetDlgItem(IDC_CHOICE)->m_hWnd;
  TapOn(choice);
  Pump();
  EXPECT_TRUE(SendMessageW(choice, CB_GETDROPPEDSTATE, 0, 0));
  HWND drop = FindWindowW(u"AfxComboDrop", nullptr);
  ASSERT_NE(drop, nullptr);
  RECT dr;
  GetWindowRect(drop, &dr);
  int32_t item_height = (dr.bottom - dr.top - 2) / 3;
  Drv_Tap((dr.left + dr.right) / 2, dr.top + 1 + item_height * 2 + item_height / 2);
  Pump();
  EXPECT_FALSE(SendMessageW(choice, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(dlg.choice_changes, 1);
  // And the keys move it while it is closed.
  Drv_Key(VK_LEFT);
  Pump();
  EXPECT_EQ(dlg.choice_changes, 2);

  HWND city_edit = GetDlgItem(dlg.GetDlgItem(IDC_CITY)->m_hWnd, CTL_COMBO_EDIT_ID);
  ASSERT_NE(city_edit, nullptr);
  TapOn(city_edit);
  Drv_Type(u"Lima");
  TapOn(dlg.GetDlgItem(IDC_NOTES)->m_hWnd);
  Drv_Type(u"line one");
  Drv_Key(VK_RETURN);  // a multi-line field with ES_WANTRETURN keeps Enter
  Drv_Type(u"two");
  Pump();
  EXPECT_TRUE(dlg.m_hWnd != nullptr);
  EXPECT_EQ(dlg.SendDlgItemMessage(IDC_NOTES, EM_GETLINECOUNT), 2);

  TapOn(dlg.GetDlgItem(IDC_LISTBOX)->m_hWnd);  // the centre row: the second
  // The list view: a tap on the check box of the first row.
  RECT lv;
  dlg.m_view.GetWindowRect(&lv);
  int32_t row_height = Afx_LineHeight(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))) + 4;
  Drv_Tap(lv.left + 6, lv.top + row_height + row_height / 2);
  // The tab strip's second tab.
  RECT tr;
  dlg.m_tabs.GetItemRect(1, &tr);
  POINT tp = {(tr.left + tr.right) / 2, (tr.top + tr.bottom) / 2};
  dlg.m_tabs.ClientToScreen(&tp);
  Drv_Tap(tp.x, tp.y);
  Pump();
  EXPECT_TRUE(dlg.m_view.GetCheck(0));
  EXPECT_EQ(dlg.m_tabs.GetCurSel(), 1);

  // The screen as a picture, for people to look at.
  char dir[] = "/tmp/larkspan-shot-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string png = std::string(dir) + "/every.png";
  ASSERT_EQ(Drv_SavePng(png.c_str()), 1);
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  if (const char* keep = getenv("LARK_SCREENSHOT_DIR")) {
    std::filesystem::copy_file(png, std::string(keep) + "/every_control.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove_all(dir);

  // OK by the key: the dialog manager presses the default button.
  TapOn(dlg.GetDlgItem(IDC_PASSWORD)->m_hWnd);
  Drv_Key(VK_RETURN);
  Pump();
  EXPECT_EQ(dlg.m_nModalResult, IDOK);
  EXPECT_FALSE(dlg.IsWindowVisible());
  EXPECT_EQ(dlg.m_name, u"Ann");
  EXPECT_EQ(dlg.m_password, u"s3cret");
  EXPECT_EQ(dlg.m_number, 1);
  EXPECT_EQ(dlg.m_notes, u"line one\r\ntwo");
  EXPECT_EQ(dlg.m_check, 1);
  EXPECT_EQ(dlg.m_radio, 1);
  EXPECT_EQ(dlg.m_choice, 1);
  EXPECT_EQ(dlg.m_city, u"Lima");
  EXPECT_EQ(dlg.m_list, 1);
  dlg.DestroyWindow();
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_view.m_hWnd, nullptr);
}

TEST_F(FrameworkUi, ModalRunsOnQueuedInput) {
  // Typed before the dialog opens: the modal loop takes it in order.
  Drv_Type(u"Zed");
  Drv_Key(VK_TAB);
  Drv_Type(u"pw");
  Drv_Key(VK_RETURN);
  CEveryDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_name, u"Zed");
  EXPECT_EQ(dlg.m_password, u"pw");
  EXPECT_EQ(dlg.m_hWnd, nullptr);

  // Escape cancels and keeps the members.
  Drv_Type(u"Other");
  Drv_Key(VK_ESCAPE);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_name, u"Zed");

  // Nobody at a headless screen: cancelled, not stuck.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);

  // A missing template.
  CDialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
}

// Under a dialog's own loop the test clock passes timer by timer up to the
// queued answer: each timer fires at its own time while the dialog is open,
// and a queued call looks at the open dialog at its time.
static std::vector<uint32_t> g_fired;  // Drv_Now() of each timer call
static void Fired(HWND, uint32_t, uintptr_t, uint32_t) {
  g_fired.push_back(Drv_Now());
}

TEST_F(FrameworkUi, ModalLoopLetsTestTimePass) {
  g_fired.clear();
  const uint32_t start = Drv_Now();
  const uintptr_t once = Ui_SetOneShotTimer(nullptr, 0, 100, Fired);
  const uintptr_t every = SetTimer(nullptr, 0, 250, Fired);
  ASSERT_NE(once, 0u);
  ASSERT_NE(every, 0u);
  CEveryDialog dlg;
  std::vector<uint32_t> seen;  // the timers fired when the call ran
  bool open = false;
  Drv_Type(u"Ann");
  Drv_Wait(600);
  Drv_Call([&] {
    seen = g_fired;
    open = dlg.m_hWnd != nullptr && IsWindowVisible(dlg.m_hWnd);
    // The answer, scripted from inside: 50 ms after the look.
    Drv_Wait(50);
    Drv_Key(VK_RETURN);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_name, u"Ann");
  EXPECT_TRUE(open);
  EXPECT_EQ(seen, (std::vector<uint32_t>{start + 100, start + 250, start + 500}));
  EXPECT_EQ(g_fired, seen) << "the next one is due at 750";
  EXPECT_EQ(Drv_Now(), start + 650);

  // Timers alone do not keep a dialog nobody answers open, nor move the clock.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(Drv_Now(), start + 650);
  // Outside a modal loop the driver moves the clock as before.
  Drv_Advance(100);
  EXPECT_EQ(g_fired.back(), start + 750);
  KillTimer(nullptr, every);
}

TEST_F(FrameworkUi, ValidationKeepsTheDialogOpen) {
  CEveryDialog dlg;
  ASSERT_TRUE(dlg.Create(IDD_EVERY));
  Pump();
  dlg.SetDlgItemText(IDC_NAME, u"a name much longer than twenty");
  Drv_AnswerPrompts({IDOK});
  dlg.SendMessage(WM_COMMAND, IDOK);
  Pump();
  EXPECT_EQ(dlg.m_nModalResult, -1);
  ASSERT_EQ(Drv_Prompts().size(), 1u);
  EXPECT_EQ(Drv_Prompts()[0].text, u"Enter no more than 20 characters.");
  EXPECT_EQ(GetFocus(), dlg.GetDlgItem(IDC_NAME)->m_hWnd);
  dlg.SetDlgItemText(IDC_NUMBER, u"");
  dlg.SetDlgItemText(IDC_NAME, u"short");
  dlg.SendMessage(WM_COMMAND, IDOK);
  EXPECT_EQ(dlg.m_nModalResult, -1);  // an empty number is not a number
  EXPECT_EQ(Drv_Prompts().back().text, u"Please enter an integer.");
  dlg.SetDlgItemInt(IDC_NUMBER, 12);
  dlg.SendMessage(WM_COMMAND, IDOK);
  EXPECT_EQ(dlg.m_nModalResult, IDOK);
  EXPECT_EQ(dlg.m_number, 12);
}

// ---- Property sheets ----

namespace {

struct PageLog {
  std::vector<std::string> calls;
};

class CTestPage : public CPropertyPage {
 public:
  CTestPage(UINT id, PageLog* log, const char* name, UINT caption = 0)
      : CPropertyPage(id, caption), log_(log), name_(name) {}
  BOOL OnInitDialog() override {
    log_->calls.push_back(name_ + ":init");
    return CPropertyPage::OnInitDialog();
  }
  void OnOK() override { log_->calls.push_back(name_ + ":ok"); }
  void OnCancel() override { log_->calls.push_back(name_ + ":cancel"); }
  BOOL OnKillActive() override {
    if (!CPropertyPage::OnKillActive()) return FALSE;
    if (refuse_leave) {
      log_->calls.push_back(name_ + ":refused");
      return FALSE;
    }
    return TRUE;
  }
  bool refuse_leave = false;

 private:
  PageLog* log_;
  std::string name_;
};

}  // namespace

TEST_F(FrameworkUi, SheetAppliesOnlyShownPages) {
  PageLog log;
  CTestPage one(IDD_PAGE_ONE, &log, "one"), two(IDD_PAGE_TWO, &log, "two", IDS_PAGE_TWO),
      three(IDD_PAGE_THREE, &log, "three");
  EXPECT_EQ(two.m_strCaption, u"Second");
  EXPECT_EQ(one.m_strCaption, u"One");
  CPropertySheet sheet(u"Settings");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  sheet.AddPage(&three);
  ASSERT_TRUE(sheet.Create());
  Pump();
  EXPECT_EQ(log.calls, std::vector<std::string>({"one:init"}));
  ASSERT_NE(sheet.GetTabControl(), nullptr);
  EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 3);
  // The second tab by the pen.
  RECT tr;
  sheet.GetTabControl()->GetItemRect(1, &tr);
  POINT p = {(tr.left + tr.right) / 2, (tr.top + tr.bottom) / 2};
  sheet.GetTabControl()->ClientToScreen(&p);
  Drv_Tap(p.x, p.y);
  Pump();
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_TRUE(two.IsWindowVisible());
  EXPECT_FALSE(one.IsWindowVisible());
  sheet.PressButton(CPropertySheet::PSBTN_OK);
  EXPECT_EQ(sheet.m_nModalResult, IDOK);
  // The page never shown stores nothing.
  EXPECT_EQ(log.calls, std::vector<std::string>({"one:init", "two:init", "one:ok", "two:ok"}));
}

TEST_F(FrameworkUi, SheetCancelResetsAndAPageCanHoldTheUser) {
  PageLog log;
  CTestPage one(IDD_PAGE_ONE, &log, "one"), two(IDD_PAGE_TWO, &log, "two");
  CPropertySheet sheet(u"Settings", nullptr, 1);
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  two.refuse_leave = true;
  // Refused: the tab goes back and OK does not end the sheet.
  sheet.GetTabControl()->SetCurSel(0);
  NMHDR h = {sheet.GetTabControl()->m_hWnd, 0x3020, TCN_SELCHANGE};
  sheet.SendMessage(WM_NOTIFY, 0x3020, reinterpret_cast<LPARAM>(&h));
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
  sheet.PressButton(CPropertySheet::PSBTN_OK);
  EXPECT_EQ(sheet.m_nModalResult, -1);
  EXPECT_TRUE(sheet.m_hWnd != nullptr);
  sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
  EXPECT_EQ(sheet.m_nModalResult, IDCANCEL);
  EXPECT_EQ(log.calls,
            std::vector<std::string>({"two:init", "two:refused", "two:refused", "two:cancel"}));
}

// Sheets usually hold their pages as members, so the pages die before the
// sheet's own destructor runs; pages declared before a sheet outlive it.
// Neither order may touch a dead object (the sanitizers watch).
TEST_F(FrameworkUi, SheetAndPagesEndInEitherOrder) {
  PageLog log;
  struct CPagedSheet : CPropertySheet {
    explicit CPagedSheet(PageLog* log)
        : CPropertySheet(u"Settings"),
          one(IDD_PAGE_ONE, log, "one"),
          two(IDD_PAGE_TWO, log, "two") {
      AddPage(&one);
      AddPage(&two);
    }
    CTestPage one, two;
  };
  {
    CPagedSheet sheet(&log);
    ASSERT_TRUE(sheet.Create());
    Pump();
    EXPECT_EQ(sheet.GetPageCount(), 2);
  }
  Pump();
  CTestPage outliving(IDD_PAGE_ONE, &log, "outliving");
  {
    CPropertySheet sheet(u"Settings");
    sheet.AddPage(&outliving);
    ASSERT_TRUE(sheet.Create());
    Pump();
    EXPECT_EQ(outliving.m_pSheet, &sheet);
  }
  EXPECT_EQ(outliving.m_pSheet, nullptr);
  EXPECT_FALSE(outliving.created_);
  // A page leaving a live sheet takes its tab with it.
  CPropertySheet sheet(u"Settings");
  auto* gone = new CTestPage(IDD_PAGE_TWO, &log, "gone");
  sheet.AddPage(&outliving);
  sheet.AddPage(gone);
  ASSERT_TRUE(sheet.Create());
  delete gone;
  EXPECT_EQ(sheet.GetPageCount(), 1);
  EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 1);
}

TEST_F(FrameworkUi, ModalSheetByKeys) {
  PageLog log;
  CTestPage one(IDD_PAGE_ONE, &log, "one"), three(IDD_PAGE_THREE, &log, "three");
  CPropertySheet sheet(u"Settings");
  sheet.AddPage(&one);
  sheet.AddPage(&three);
  Drv_Type(u"text");
  Drv_Key(VK_RETURN);  // Enter in a page ends the sheet with OK
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(log.calls, std::vector<std::string>({"one:init", "one:ok"}));
  log.calls.clear();
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);  // nobody there
  EXPECT_EQ(log.calls, std::vector<std::string>({"one:init", "one:cancel"}));
}

TEST(FrameworkLayout, TemplatesFitEveryScreen) {
  struct Screen {
    int32_t width, height;
  } screens[] = {{240, 320}, {480, 640}};
  for (const Screen& s : screens) {
    ASSERT_EQ(Drv_Start(s.width, s.height), 1);
    Afx_SetProgramResources(&kTestResources);
    CEveryDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_EVERY));
    RECT work = Afx_GetWorkArea();
    for (CWnd* c = dlg.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
      CRect r;
      c->GetWindowRect(&r);
      EXPECT_GE(r.left, work.left) << s.width;
      EXPECT_LE(r.right, work.right) << s.width;
      EXPECT_GE(r.top, work.top) << s.width;
      EXPECT_LE(r.bottom, work.bottom) << s.width;
    }
    dlg.DestroyWindow();
    AfxDeleteTempMap();
    Drv_Stop();
  }
}

// A template's units become pixels through the base units of the font its
// controls draw with, so a label sized for its text in units shows it all.
TEST_F(FrameworkUi, DialogUnitsFollowTheDialogFont) {
  SIZE base = AfxDialogBaseUnits();
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Afx_DialogFont());
  SIZE letters = {};
  GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  EXPECT_EQ(base.cx, (letters.cx / 26 + 1) / 2);
  EXPECT_EQ(base.cy, tm.tmHeight);
  // The narrowest screen holds the widest rows of controls, 160 units.
  EXPECT_LE(AfxDialogUnitsToPixels(0, 0, 160, 0).right, 240);

  struct UnitsCase {
    int32_t x, y, cx, cy;  // dialog units
  } units[] = {{0, 0, 0, 0}, {4, 43, 33, 9}, {4, 134, 44, 12}, {107, 134, 28, 12}, {2, 1, 158, 53}};
  for (const UnitsCase& c : units) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.cx << "x" << c.cy);
    RECT r = AfxDialogUnitsToPixels(c.x, c.y, c.cx, c.cy);
    auto px = [](int32_t v, int32_t b, int32_t d) { return (v * b + d / 2) / d; };
    EXPECT_EQ(r.left, px(c.x, base.cx, 4));
    EXPECT_EQ(r.top, px(c.y, base.cy, 8));
    EXPECT_EQ(r.right, px(c.x + c.cx, base.cx, 4));
    EXPECT_EQ(r.bottom, px(c.y + c.cy, base.cy, 8));
  }

  // Labels and buttons as templates size them: four units a letter across,
  // eight units the line down; the text fits its control.
  struct LabelCase {
    const char16_t* text;
    int32_t cx, cy;  // the control in dialog units
  } labels[] = {{u"Location:", 33, 9}, {u"New Folder", 44, 12}, {u"Cancel", 28, 12},
                {u"Name:", 30, 9},     {u"bytes", 30, 9},       {u"Delete All", 48, 12}};
  for (const LabelCase& c : labels) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.text));
    RECT r = AfxDialogUnitsToPixels(0, 0, c.cx, c.cy);
    SIZE text = {};
    GetTextExtentPoint32W(dc, c.text, int32_t(std::char_traits<char16_t>::length(c.text)), &text);
    EXPECT_LE(text.cx, r.right);
    EXPECT_LE(text.cy, r.bottom + 2);  // a 9-unit label holds a line
  }
  SelectObject(dc, old);
  DeleteDC(dc);

  // The controls of a template dialog draw in that font.
  CEveryDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_EVERY));
  for (uint32_t id : {uint32_t(IDC_LABEL), uint32_t(IDC_NAME), uint32_t(IDC_CHECK)}) {
    EXPECT_EQ(reinterpret_cast<HFONT>(dialog.GetDlgItem(id)->SendMessage(WM_GETFONT)),
              Afx_DialogFont())
        << id;
  }
  dialog.DestroyWindow();
}

// A drop-down box's template height beyond one row is the height of its
// open list: the box is made one row high and covers nothing below it, on
// either screen; a box that is its own list keeps the template's height.
class CTemplateDialog : public CDialog {
 public:
  CTemplateDialog() : CDialog(900) {}
  BOOL Make(const AfxDialogTemplate* tmpl) { return CreateFromTemplate(tmpl, nullptr, FALSE); }
};

TEST_F(FrameworkUi, DropDownBoxesAreMadeOneRowHigh) {
  constexpr uint32_t kBox = WS_VISIBLE | WS_TABSTOP;
  const AfxDialogItem items[] = {
      {WC_COMBOBOX, nullptr, 301, kBox | CBS_DROPDOWNLIST, 4, 4, 30, 80},
      {WC_COMBOBOX, nullptr, 302, kBox | CBS_DROPDOWN, 40, 4, 30, 80},
      {WC_COMBOBOX, nullptr, 303, kBox | CBS_SIMPLE, 80, 4, 30, 40},
      {WC_COMBOBOX, nullptr, 304, kBox | CBS_DROPDOWNLIST, 4, 50, 30, 10},
      {WC_BUTTON, u"Tue", 305, WS_VISIBLE | uint32_t(BS_AUTOCHECKBOX), 4, 20, 34, 10},
  };
  const AfxDialogTemplate boxes = {900, u"Boxes", 0, 160, 100, items, int32_t(std::size(items))};
  for (const SIZE screen : {SIZE{240, 320}, SIZE{480, 640}}) {
    SCOPED_TRACE(testing::Message() << screen.cx << "x" << screen.cy);
    Drv_Stop();
    ASSERT_EQ(Drv_Start(screen.cx, screen.cy), 1);
    CTemplateDialog dialog;
    ASSERT_TRUE(dialog.Make(&boxes));
    auto height = [&dialog](uint32_t id) {
      CRect r;
      dialog.GetDlgItem(int(id))->GetWindowRect(&r);
      return r.Height();
    };
    auto units = [](int32_t y, int32_t cy) {
      const RECT r = AfxDialogUnitsToPixels(0, y, 0, cy);
      return r.bottom - r.top;
    };
    EXPECT_EQ(height(301), units(4, 12));
    EXPECT_EQ(height(302), units(4, 12));
    EXPECT_EQ(height(303), units(4, 40));
    EXPECT_EQ(height(304), units(50, 10));
    CRect box, check;
    dialog.GetDlgItem(301)->GetWindowRect(&box);
    dialog.GetDlgItem(305)->GetWindowRect(&check);
    EXPECT_LE(box.bottom, check.top);
    dialog.DestroyWindow();
  }
}
