// One engine instance with one view whose top frame has a page with its
// lists and an open viewport, drawn through a recording UI table: every
// slot call is logged as a short text line, so a test compares what the
// host saw with a list. The view's client size and the bar sizes are the
// fixture's fields.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/views.h"
#include "port/tests/device_root.h"
#include "port/ui/ui_table.h"

// Builds one view with an open viewport for a test and turns the page code's calls to the host
// into text. SetUp points g_page_host at the fixture's PageHost and fills the table before the
// view is created, because the slots reach the host through that pointer alone. The client size is
// read from the host on each query, so a test resizes the view by changing the two fields. TakeLog
// empties the log as it returns it, so a comparison covers just the calls since the last take.
struct PageHost {
  std::vector<std::string> log;
  int32_t client_width = 240;
  int32_t client_height = 300;
};
inline PageHost* g_page_host = nullptr;

inline std::string RectText(const Rect* r) {
  return std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->width) +
         "," + std::to_string(r->height);
}

inline UiPlatformTable MakePageTable(bool can_scroll) {
  UiPlatformTable t = {};
  // Each bar takes 10 from the client area: with both shown, a 240 x 300 view leaves 230 x 290 for
  // the page.
  t.vscroll_width = 10;
  t.hscroll_height = 10;
  t.begin_draw = [](CFrameViewWnd*, intptr_t) {
    g_page_host->log.push_back("begin");
    return reinterpret_cast<HDC>(intptr_t{0xDC});
  };
  t.end_draw = [](CFrameViewWnd*, HDC) { g_page_host->log.push_back("end"); };
  t.get_view_client_size = [](CFrameViewWnd*, int32_t* w, int32_t* h) {
    *w = g_page_host->client_width;
    *h = g_page_host->client_height;
  };
  t.fill_rect = [](CFrameViewWnd*, HDC, const Rect* r, uint32_t colour) {
    g_page_host->log.push_back("fill " + RectText(r) + " " + std::to_string(colour));
  };
  t.invalidate_rect = [](CFrameViewWnd*, const Rect* r) {
    g_page_host->log.push_back("invalidate " + RectText(r));
  };
  t.update_view = [](CFrameViewWnd*) { g_page_host->log.push_back("update"); };
  t.show_scroll_bars = [](CFrameViewWnd*, uint32_t bars, int32_t show) {
    g_page_host->log.push_back((show ? "show " : "hide ") + std::to_string(bars));
  };
  t.set_scroll_info = [](CFrameViewWnd*, uint32_t bars, int32_t position, int32_t page,
                         int32_t total) {
    g_page_host->log.push_back("bar " + std::to_string(bars) + " " + std::to_string(position) +
                               "/" + std::to_string(page) + "/" + std::to_string(total));
  };
  // Without scrolling the slot stays null from the zeroed table.
  if (can_scroll) {
    t.scroll_view = [](CFrameViewWnd*, HDC, const Rect* r, int32_t dx, int32_t dy) {
      g_page_host->log.push_back("scroll " + RectText(r) + " by " + std::to_string(dx) + "," +
                                 std::to_string(dy));
    };
  }
  return t;
}

class ViewportPageTest : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    g_page_host = &host_;
    // can_scroll_ is read here once, so a derived fixture has to set it before calling this SetUp;
    // afterwards a test changes table_.scroll_view itself.
    table_ = MakePageTable(can_scroll_);
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    e_.ui_tables[0] = &table_;
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    frame_ = view_->root;
    page_ = &frame_->page;
    vp_ = &frame_->viewport;
    ASSERT_EQ(Page_InitLists(page_, 0), 1);
    ASSERT_EQ(Page_OpenViewport(vp_), 1);
    // Drops the calls made while the view was being set up, so a test starts from an empty log.
    host_.log.clear();
  }
  void TearDown() override {
    // The instance ends while g_page_host is still set, since the slots use the pointer without a
    // null test.
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    g_page_host = nullptr;
    PortDeviceTest::TearDown();
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(host_.log);
    return out;
  }

  bool can_scroll_ = true;  // the table has the scroll slot
  PageHost host_;
  UiPlatformTable table_{};
  EngineInstance e_{};
  EngineView* view_ = nullptr;
  FrameRecord* frame_ = nullptr;
  PageObject* page_ = nullptr;
  Viewport* vp_ = nullptr;
};
