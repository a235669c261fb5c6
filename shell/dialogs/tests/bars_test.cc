// The tab strip (layout, close-box presses with the pen, selection, focus)
// and the soft-key bar (slots of the page views, labels, taps) on the
// headless screen.
#include <memory>
#include <string>
#include <vector>

#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "port/ui/child_view.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/soft_key_bar.h"
#include "shell/dialogs/tab_strip.h"

namespace {

// ---- Test resources: the soft-key bar's template ----

#define SOFT_KEY(id, x, y) \
  { WC_BUTTON, u"", id, WS_VISIBLE | BS_PUSHBUTTON, x, y, 39, 10 }
const AfxDialogItem kSoftKeyItems[] = {
    SOFT_KEY(1264, 1, 2),
    SOFT_KEY(1265, 41, 2),
    SOFT_KEY(1266, 81, 2),
    SOFT_KEY(1267, 121, 2),
    SOFT_KEY(1270, 1, 13),
    SOFT_KEY(1273, 41, 13),
    SOFT_KEY(1276, 81, 13),
    SOFT_KEY(1279, 121, 13),
    {WC_EDIT, u"", kSoftKeyHiddenEdit, 0, 1, 24, 40, 10},
};
#undef SOFT_KEY
const AfxDialogTemplate kDialogs[] = {{kSoftKeyBarTemplate, nullptr, 0, 165, 24, kSoftKeyItems, 9}};
const AfxResourceSet kResources = {u"bars.exe", nullptr, 0, kDialogs, 1, nullptr, 0, nullptr, 0};

class Bars : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    Afx_SetProgramResources(&kResources);
    frame_ = new CFrameWnd;
    ASSERT_TRUE(frame_->Create(nullptr, u"Bars", WS_VISIBLE, CRect(0, 0, 240, 320)));
    area_ = std::make_unique<CWnd>();
    ASSERT_TRUE(area_->CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 260),
                                frame_, 1));
  }
  void TearDown() override {
    if (frame_->m_hWnd) frame_->DestroyWindow();  // deletes itself
    area_.reset();
    Afx_SetProgramResources(nullptr);
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  CFrameWnd* frame_ = nullptr;
  std::unique_ptr<CWnd> area_;
};

// ---- Tab strip ----

struct StripLog {
  int32_t windows = 2;
  std::vector<int32_t> closed;
  int focus = 0, changed = 0;
  HWND area = nullptr;
};

class TabStrip : public Bars {
 protected:
  void SetUp() override {
    Bars::SetUp();
    log_.area = frame_->m_hWnd;
    host_ = {&log_,
             [](void* c) { return static_cast<StripLog*>(c)->windows; },
             [](void* c, int32_t i) { static_cast<StripLog*>(c)->closed.push_back(i); },
             [](void* c) { ++static_cast<StripLog*>(c)->focus; },
             [](void* c) { ++static_cast<StripLog*>(c)->changed; },
             [](void* c) { return static_cast<StripLog*>(c)->area; },
             nullptr};
    ASSERT_TRUE(strip_.Create(kTabStripStyle, CRect(0, 0, 240, 26), frame_, 7));
    strip_.SetHost(&host_);
    strip_.InsertItem(0, u"First");
    strip_.InsertItem(1, u"Second page with a title far too long for its tab");
    ASSERT_GT(strip_.UpdateLayout(), 0);
    Drv_RunUntilIdle();
  }
  void TearDown() override {
    strip_.DestroyWindow();
    Bars::TearDown();
  }
  // The centre of tab i's close box, in screen pixels.
  POINT BoxCentre(int i) {
    const CRect box = strip_.GetCloseBoxRect(strip_.GetItemDrawRect(i));
    POINT p = {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    strip_.ClientToScreen(&p);
    return p;
  }
  StripLog log_;
  TabStripHost host_{};
  CBrowserWindowTab strip_;
};

TEST_F(TabStrip, ShownOnlyWithTwoWindowsAndEqualTabs) {
  EXPECT_TRUE(strip_.IsWindowVisible());
  CRect first, second;
  strip_.GetItemRect(0, &first);
  strip_.GetItemRect(1, &second);
  EXPECT_EQ(first.Width(), second.Width());
  const CBrowserWindowTab::Metrics m = CBrowserWindowTab::MetricsFor(96, 96);
  EXPECT_EQ(first.Width(), (240 - m.margin_x) / 2);
  log_.windows = 1;
  EXPECT_EQ(strip_.UpdateLayout(), 0);
  EXPECT_FALSE(strip_.IsWindowVisible());
  CRect r;
  strip_.GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 0);
}

TEST_F(TabStrip, MetricsScaleWithDpi) {
  const struct {
    int32_t dpi;
    int32_t box, inset, dx, drop, margin, extra;
  } cases[] = {{96, 12, 2, 1, 2, 4, 7}, {192, 24, 4, 2, 4, 8, 14}, {131, 16, 3, 1, 3, 5, 10}};
  for (const auto& c : cases) {
    const CBrowserWindowTab::Metrics m = CBrowserWindowTab::MetricsFor(c.dpi, c.dpi);
    EXPECT_EQ(m.box, c.box) << c.dpi;
    EXPECT_EQ(m.box_inset, c.inset) << c.dpi;
    EXPECT_EQ(m.dx, c.dx) << c.dpi;
    EXPECT_EQ(m.drop, c.drop) << c.dpi;
    EXPECT_EQ(m.margin_x, c.margin) << c.dpi;
    EXPECT_EQ(m.extra, c.extra) << c.dpi;
  }
}

TEST_F(TabStrip, CloseBoxPressSlideAndRelease) {
  const POINT box = BoxCentre(1);
  // Pressed, slid off and released outside: nothing closes.
  Drv_PenDown(box.x, box.y);
  Drv_RunUntilIdle();
  EXPECT_EQ(strip_.m_pressedIndex, 1);
  EXPECT_EQ(strip_.m_inside, 1);
  EXPECT_EQ(strip_.GetCurSel(), 0);  // a close box press does not select
  Drv_PenMove(box.x - 40, box.y);
  Drv_RunUntilIdle();
  EXPECT_EQ(strip_.m_inside, 0);
  Drv_PenUp(box.x - 40, box.y);
  Drv_RunUntilIdle();
  EXPECT_TRUE(log_.closed.empty());
  EXPECT_EQ(strip_.m_pressedIndex, -1);
  // Slid back before the release: the window closes.
  Drv_PenDown(box.x, box.y);
  Drv_PenMove(box.x - 40, box.y);
  Drv_PenMove(box.x, box.y);
  Drv_PenUp(box.x, box.y);
  Drv_RunUntilIdle();
  EXPECT_EQ(log_.closed, std::vector<int32_t>({1}));
  // An index past the frame's windows asks nothing.
  log_.windows = 1;
  Drv_Tap(box.x, box.y);
  Drv_RunUntilIdle();
  EXPECT_EQ(log_.closed.size(), 1u);
}

TEST_F(TabStrip, TapSelectsAndFocusGoesToThePage) {
  CRect second;
  strip_.GetItemRect(1, &second);
  POINT p = {second.left + 4, (second.top + second.bottom) / 2};
  strip_.ClientToScreen(&p);
  Drv_Tap(p.x, p.y);
  Drv_RunUntilIdle();
  EXPECT_EQ(strip_.GetCurSel(), 1);
  EXPECT_EQ(log_.changed, 1);
  strip_.SetFocus();
  Drv_RunUntilIdle();
  EXPECT_GE(log_.focus, 1);
}

// ---- Soft-key bar ----

struct BarLog {
  CFrameViewWnd* active = nullptr;
  int layouts = 0, closing = 0;
  std::vector<std::pair<CFrameViewWnd*, intptr_t>> tasks;
  HWND area = nullptr;
};

class SoftKeys : public Bars {
 protected:
  void SetUp() override {
    Bars::SetUp();
    log_.area = area_->m_hWnd;
    log_.active = ViewA();
    host_ = {&log_,
             [](void* c) { return static_cast<BarLog*>(c)->active; },
             [](void* c) { ++static_cast<BarLog*>(c)->layouts; },
             [](void* c) { return static_cast<BarLog*>(c)->area; },
             [](void* c) { return static_cast<BarLog*>(c)->closing; },
             [](void* c, CFrameViewWnd* owner, intptr_t task) {
               static_cast<BarLog*>(c)->tasks.push_back({owner, task});
             }};
    ASSERT_TRUE(bar_.CreateBar(frame_));
    bar_.SetHost(&host_);
    CSoftKeyBar::SetCurrent(&bar_);
    ChildViewShell shell = {};
    CSoftKeyBar::FillPortHooks(&shell);
    Port_SetChildViewShell(&shell);
  }
  void TearDown() override {
    Port_SetChildViewShell(nullptr);
    ChildView_Forget(ViewA());
    ChildView_Forget(ViewB());
    CSoftKeyBar::SetCurrent(nullptr);
    bar_.DestroyWindow();
    Bars::TearDown();
  }
  // The page views are only keys of the port's records here.
  CFrameViewWnd* ViewA() { return reinterpret_cast<CFrameViewWnd*>(&views_[0]); }
  CFrameViewWnd* ViewB() { return reinterpret_cast<CFrameViewWnd*>(&views_[1]); }
  CString ButtonText(int slot) {
    CString text;
    bar_.GetButton(slot)->GetWindowText(text);
    return text;
  }
  int AddKey(CFrameViewWnd* view, const std::string& label, intptr_t task) {
    return bar_.AddSoftKey(view, reinterpret_cast<const uint8_t*>(label.data()),
                           int32_t(label.size()), task);
  }
  BarLog log_;
  SoftKeyBarHost host_{};
  CSoftKeyBar bar_;
  intptr_t views_[2] = {};
};

TEST_F(SoftKeys, EightSlotsALabelLimitAndButtons) {
  EXPECT_EQ(bar_.GetButton(-1), nullptr);
  EXPECT_EQ(bar_.GetButton(8), nullptr);
  for (int slot = 0; slot < 8; ++slot) {
    ASSERT_NE(bar_.GetButton(slot), nullptr);
    EXPECT_EQ(bar_.GetButton(slot)->GetDlgCtrlID(), int(kSoftKeyButtonIds[slot]));
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(AddKey(ViewA(), "Key" + std::to_string(i), 100 + i), 1);
  EXPECT_EQ(AddKey(ViewA(), "Ninth", 200), 0);  // a ninth is refused
  EXPECT_EQ(ButtonText(0), u"Key0");
  EXPECT_EQ(ButtonText(7), u"Key7");

  // A long label shows its first 255 characters; a multi-byte one exactly
  // its characters.
  bar_.RemoveSoftKeys(ViewA());
  EXPECT_EQ(ButtonText(0), u"");
  EXPECT_EQ(AddKey(ViewA(), std::string(300, 'a'), 1), 1);
  EXPECT_EQ(ButtonText(0).GetLength(), int(kSoftKeyLabelMax));
  EXPECT_EQ(AddKey(ViewA(), "\xE6\x97\xA5\xC3\xA9", 2), 1);
  EXPECT_EQ(ButtonText(1), u"\u65E5\u00E9");
}

TEST_F(SoftKeys, BackgroundKeysAppearWhenTheirWindowIsActive) {
  EXPECT_EQ(AddKey(ViewB(), "Later", 9), 1);
  EXPECT_EQ(ButtonText(0), u"");  // the bar shows the active window's keys
  log_.active = ViewB();
  bar_.Refresh();
  EXPECT_EQ(bar_.m_shownOnce, 1);
  EXPECT_EQ(ButtonText(0), u"Later");
  EXPECT_GE(log_.layouts, 1);
  // Taps: a key runs its task in its own frame; an empty slot does nothing.
  bar_.SendMessage(WM_COMMAND, kSoftKeyButtonIds[0]);
  bar_.SendMessage(WM_COMMAND, kSoftKeyButtonIds[3]);
  ASSERT_EQ(log_.tasks.size(), 1u);
  EXPECT_EQ(log_.tasks[0].first, ViewB());
  EXPECT_EQ(log_.tasks[0].second, 9);
  // While the frame is being destroyed the keys stay.
  log_.closing = 1;
  bar_.RemoveSoftKeys(ViewB());
  EXPECT_EQ(ButtonText(0), u"Later");
}

// A key runs only when its button is clicked: the button's word that it
// lost the focus (a tap on the page's field takes it) runs nothing.
TEST_F(SoftKeys, OnlyAClickRunsTheKey) {
  EXPECT_EQ(AddKey(ViewA(), "Send", 5), 1);
  const HWND button = bar_.GetButton(0)->m_hWnd;
  const WPARAM id = kSoftKeyButtonIds[0];
  bar_.SendMessage(WM_COMMAND, MAKELPARAM(id, BN_SETFOCUS), LPARAM(button));
  bar_.SendMessage(WM_COMMAND, MAKELPARAM(id, BN_KILLFOCUS), LPARAM(button));
  EXPECT_TRUE(log_.tasks.empty());
  bar_.SendMessage(WM_COMMAND, MAKELPARAM(id, BN_CLICKED), LPARAM(button));
  ASSERT_EQ(log_.tasks.size(), 1u);
  EXPECT_EQ(log_.tasks[0].second, 5);
}

// A bar whose height is not known yet takes its measured one; a known
// height stays. Either way the active window is laid out again.
TEST_F(SoftKeys, NoteHeightMeasuresOnceAndLaysOut) {
  CRect made;
  bar_.GetWindowRect(&made);
  ASSERT_GT(made.Height(), 0);
  ASSERT_NE(made.right, 0);
  struct Case {
    int32_t stored;
    int32_t expected;
  };
  const Case cases[] = {{0, int32_t(made.Height())}, {17, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    bar_.m_barHeight = c.stored;
    const int layouts = log_.layouts;
    bar_.NoteHeight();
    EXPECT_EQ(bar_.m_barHeight, c.expected);
    EXPECT_EQ(log_.layouts, layouts + 1);
  }
}

// The view area ends where the frame's layout left it (above the menu bar,
// 260 of the 320 pixels here): the bar takes the bottom of the area, and
// hiding it gives the area its height back.
TEST_F(SoftKeys, ShowAndHideGiveTheViewAreaItsHeight) {
  CRect area, bar, before;
  area_->GetWindowRect(&before);
  ASSERT_EQ(before.Height(), 260);
  bar_.ShowBar();
  EXPECT_TRUE(bar_.IsWindowVisible());
  area_->GetWindowRect(&area);
  bar_.GetWindowRect(&bar);
  EXPECT_EQ(bar.Height(), bar_.m_barHeight);
  EXPECT_EQ(area.Height(), before.Height() - bar_.m_barHeight);
  EXPECT_EQ(bar.top, area.bottom);
  EXPECT_EQ(bar.bottom, before.bottom);
  bar_.HideBar();
  EXPECT_FALSE(bar_.IsWindowVisible());
  area_->GetWindowRect(&area);
  EXPECT_EQ(area, before);
}

}  // namespace
