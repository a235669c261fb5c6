// The port's input-panel calls act on the device's own panel record: what
// they raise or lower is what every other reader of the device sees.
#include "port/ui/input_panel.h"

#include <gtest/gtest.h>

#include "device/framework/shell.h"
#include "port/ui/tests/ui_fixture.h"

namespace {

struct Shell {
  int main_window;
  int auto_panel;
};
int HasMainWindow(void* shell) {
  return static_cast<Shell*>(shell)->main_window;
}
int AutoInputPanel(void* shell) {
  return static_cast<Shell*>(shell)->auto_panel;
}

class InputPanelTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    Shell_Reset();
    PortInputPanelShell hooks = {HasMainWindow, AutoInputPanel, &shell_};
    Port_SetInputPanelShell(&hooks);
  }
  void TearDown() override {
    Port_SetInputPanelShell(nullptr);
    Shell_Reset();
    PortUiTest::TearDown();
  }
  // The device's record, as any window of the device reads it.
  static SIPINFO Device() {
    SIPINFO info = {};
    info.cbSize = sizeof info;
    EXPECT_EQ(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0), 1);
    return info;
  }
  static void SetDevice(uint32_t flags) {
    SIPINFO info = Device();
    info.fdwFlags = flags;
    ASSERT_EQ(SHSipInfo(SPI_SETSIPINFO, 0, &info, 0), 1);
  }

  Shell shell_ = {1, 1};
};

TEST_F(InputPanelTest, ShowAndHideByConditionsAndState) {
  enum : uint32_t { S = SIPF_ON, D = SIPF_DOCKED };
  struct Case {
    int main_window, auto_panel, force, show;
    uint32_t before, after;
  };
  const Case cases[] = {
      {1, 1, 0, 1, 0, S | D},  // a hidden panel is shown docked
      {1, 1, 0, 1, D, S | D},  //
      {1, 1, 0, 1, S, S},      // shown and undocked: left alone
      {1, 1, 0, 1, S | D, S | D},
      {1, 0, 0, 1, 0, 0},  // the automatic setting is off
      {0, 1, 0, 1, 0, 0},  // no main window yet
      {0, 1, 0, 0, S | D, S | D},
      {1, 0, 0, 0, S | D, D},  // hiding needs no setting, keeps the docked bit
      {1, 1, 0, 0, S, 0},      //
      {1, 1, 0, 0, D, D},      // already hidden
      {0, 0, 1, 1, 0, S | D},  // forced: no conditions
      {0, 0, 1, 0, S | D, D},  //
      {0, 0, 1, 1, S, S},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "window " << c.main_window << " auto " << c.auto_panel << " force " << c.force
                 << " show " << c.show << " flags " << c.before);
    shell_ = {c.main_window, c.auto_panel};
    SetDevice(c.before);
    if (c.force)
      Port_ForceInputPanel(c.show);
    else
      Port_ShowInputPanel(c.show);
    const SIPINFO after = Device();
    EXPECT_EQ(after.fdwFlags, c.after);
    // The device's visible desktop follows the same state: it ends where
    // the panel begins only while the panel is up.
    if (c.after & S)
      EXPECT_EQ(after.rcVisibleDesktop.bottom, after.rcSipRect.top);
    else
      EXPECT_GT(after.rcVisibleDesktop.bottom, after.rcSipRect.top);
  }
}

TEST_F(InputPanelTest, NoShellMeansNoMainWindow) {
  Port_SetInputPanelShell(nullptr);
  SetDevice(0);
  Port_ShowInputPanel(1);
  EXPECT_EQ(Device().fdwFlags, 0u);
}

// The height is the device's panel's, and only while the device shows it,
// however it came up.
TEST_F(InputPanelTest, HeightIsTheDevicePanelsWhileShown) {
  int32_t height = -1;
  EXPECT_EQ(Port_GetInputPanelHeight(&height), 0);
  EXPECT_EQ(height, 0);
  SipShowIM(SIPF_ON);
  const SIPINFO up = Device();
  EXPECT_EQ(Port_GetInputPanelHeight(&height), 1);
  EXPECT_EQ(height, up.rcSipRect.bottom - up.rcSipRect.top);
  EXPECT_GT(height, 0);
  Port_ShowInputPanel(0);
  EXPECT_EQ(Device().fdwFlags & SIPF_ON, 0u);
  height = -1;
  EXPECT_EQ(Port_GetInputPanelHeight(&height), 0);
  EXPECT_EQ(height, 0);
}

}  // namespace
