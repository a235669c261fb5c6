// The browser core's navigation tables and memory monitor in the running
// program: the tables are made with the engine from the scroll-amount
// preferences and follow them when re-applied; the application's monitor
// runs and the core's idle check warns once per busy period when free
// memory is below the limit.
#include <gtest/gtest.h>

#include "device/system.h"
#include "engine/focus_navigator.h"
#include "shell/preferences.h"
#include "shell/program.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::Program;

uint64_t g_free = uint64_t(1) << 32;
int FakeMemory(void*, DevMemoryStatus* status) {
  status->total_physical = uint64_t(1) << 33;
  status->avail_physical = g_free;
  return 1;
}

class CoreTables : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    g_free = uint64_t(1) << 32;
    Dev_SetMemorySource(FakeMemory, nullptr);
  }
  void TearDown() override {
    Program::TearDown();
    Dev_SetMemorySource(nullptr, nullptr);
  }
};

TEST_F(CoreTables, NavigationTablesFollowTheScrollAmounts) {
  Start();
  struct Table {
    const FocusNavigator* navigator;
    int32_t mode;
    uint32_t flags;
    int32_t step;  // -1: the default
  } tables[] = {
      {&core_->m_navStep, NAV_MODE_SEARCH, NAV_WRAP | NAV_LOST_OUTSIDE, Shell_GetScrollAmount()},
      {&core_->m_navSecond, NAV_MODE_ALIGNED, NAV_ALTERNATIVE_ORDERS | NAV_WRAP | NAV_LOST_OUTSIDE,
       50},
      {&core_->m_navPage, NAV_MODE_PAGE_2, NAV_LOST_OUTSIDE, Shell_GetScrollAmount2()},
  };
  for (const Table& t : tables) {
    EXPECT_EQ(t.navigator->engine, GetEngine());
    EXPECT_EQ(t.navigator->mode, t.mode);
    EXPECT_EQ(t.navigator->flags, t.flags);
    for (int32_t axis : {NAV_AXIS_HORIZONTAL, NAV_AXIS_VERTICAL}) {
      int32_t unit = -1;
      EXPECT_EQ(Page_GetNavParam(t.navigator, axis, &unit), t.step);
      EXPECT_EQ(unit, NAV_UNIT_PERCENT);
    }
  }
  int32_t unit = -1;
  EXPECT_EQ(Page_GetNavMargin(&core_->m_navStep, NAV_AXIS_VERTICAL, &unit),
            Shell_GetScrollAmount());
  EXPECT_EQ(unit, NAV_UNIT_PERCENT);

  // The setters reach the tables themselves.
  Shell_SetScrollAmount(25);
  Shell_SetScrollAmount2(75);
  EXPECT_EQ(Page_GetNavParam(&core_->m_navStep, NAV_AXIS_HORIZONTAL, &unit), 25);
  EXPECT_EQ(Page_GetNavParam(&core_->m_navPage, NAV_AXIS_VERTICAL, &unit), 75);
  EXPECT_EQ(Page_GetNavParam(&core_->m_navSecond, NAV_AXIS_VERTICAL, &unit), 50);
}

TEST_F(CoreTables, LowMemoryWarnsOncePerBusyPeriod) {
  Start();
  CBrowserApp* app = Shell_RunningApp();
  ASSERT_NE(app, nullptr);
  ASSERT_NE(core_->m_memoryBelowLimit, nullptr);
  EXPECT_EQ(app->m_memoryMonitor.Limit(), uint32_t(Shell_GetMemoryLimitMB()) << 20);
  EXPECT_EQ(core_->m_memoryBelowLimit(), 0);
  // The options sheet's way: stop, then start with a limit above what is free.
  app->m_memoryMonitor.Stop();
  g_free = 1 << 20;
  app->m_memoryMonitor.Start(4);
  EXPECT_EQ(core_->m_memoryBelowLimit(), 1);
  auto warnings = [] {
    int n = 0;
    for (const DrvPrompt& p : Drv_Prompts()) n += p.text == kShellMemoryBelowLimitText;
    return n;
  };
  core_->m_errorShown = 0;
  EXPECT_EQ(core_->CheckLowMemory(), 0);
  EXPECT_EQ(core_->CheckLowMemory(), 0);
  EXPECT_EQ(warnings(), 1);
  EXPECT_EQ(core_->m_errorShown, 1);
  // Destroying the main window stops the monitor.
  frame_->DestroyWindow();
  EXPECT_FALSE(app->m_memoryMonitor.IsBelowLimit());
}

}  // namespace
