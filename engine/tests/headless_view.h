// One engine instance with one page view window on the headless screen:
// the top frame's page has its lists and an open viewport. A test installs
// the hooks it paints with (InstallHooks) before the window exists and
// removes them before the window goes.
#pragma once

#include <gtest/gtest.h>

#include "engine/instance.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/font_slots.h"
#include "port/ui/frame_draw.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/ui_fixture.h"
#include "port/ui/ui_table.h"

class HeadlessViewTest : public PortUiTest {
 protected:
  virtual void InstallHooks() {}
  virtual void RemoveHooks() {}

  void SetUp() override {
    PortUiTest::SetUp();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    Port_FillPlatformTables(&ui_, &plugins_);
    e_.ui_tables[0] = &ui_;
    InstallHooks();
    FrameView_Construct(&window_);
    ASSERT_EQ(FrameView_Create(&window_, nullptr, WS_VISIBLE, RECT{0, 0, 240, 320}), 1);
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}), &window_, nullptr, 0);
    ASSERT_NE(view_, nullptr);
    frame_ = view_->root;
    FrameView_Bind(&window_, frame_, nullptr);
    vp_ = Frm_GetViewport(frame_);
    ASSERT_EQ(Page_InitLists(&frame_->page, 0), 1);
    ASSERT_EQ(Page_OpenViewport(vp_), 1);
  }
  void TearDown() override {
    RemoveHooks();
    // The window goes before the instance: its destruction still asks for
    // the bound frame.
    FrameView_Destruct(&window_);
    Eng_TermInstance(&e_);
    Port_FreeFontSlots();
    Eng_TermLibrary();
    PortUiTest::TearDown();
  }
  // Paints the whole view through the engine's repaint and waits until the
  // screen shows it.
  void RepaintView() {
    Page_ClipToViewport(vp_);
    Rect all;
    Page_GetViewportRect(vp_, &all);
    Frm_InvalidateRect(&frame_->draw, &all);
    Frm_FlushRepaint(&frame_->draw);
    Drv_RunUntilIdle();
  }

  EngineInstance e_{};
  UiPlatformTable ui_{};
  PluginPlatformTable plugins_{};
  CFrameViewWnd window_{};
  EngineView* view_ = nullptr;
  FrameRecord* frame_ = nullptr;
  Viewport* vp_ = nullptr;
};
