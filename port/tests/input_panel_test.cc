/*
 * Exercises the input panel's show, force, height and device-info calls against a fake shell. The
 * fixture registers two callbacks that answer from a Shell struct; the tests write the device
 * state straight through the pointer that Port_DeviceInputPanelState returns, make a call, and
 * check the flags or the result. That state outlives each test, so SetUp saves it and TearDown
 * puts it back.
 */
#include "port/input_panel.h"

#include <gtest/gtest.h>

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

class InputPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = *Port_DeviceInputPanelState();
    PortInputPanelShell hooks = {HasMainWindow, AutoInputPanel, &shell_};
    Port_SetInputPanelShell(&hooks);
    // Left, top, right, bottom: the height test expects 294 - 214 = 80.
    device().panel = {0, 214, 240, 294};
  }
  void TearDown() override {
    // The hooks point at shell_, a member of the fixture, so they are withdrawn before it goes.
    Port_SetInputPanelShell(nullptr);
    *Port_DeviceInputPanelState() = saved_;
  }
  static PortInputPanelInfo& device() { return *Port_DeviceInputPanelState(); }

  Shell shell_ = {1, 1};
  PortInputPanelInfo saved_;
};

TEST_F(InputPanelTest, ShowAndHideByConditionsAndState) {
  enum : uint32_t { S = PORT_PANEL_SHOWN, D = PORT_PANEL_DOCKED };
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
    shell_ = {c.main_window, c.auto_panel};
    // Each row sets its own starting flags, so none depends on the row before it.
    device().flags = c.before;
    if (c.force)
      Port_ForceInputPanel(c.show);
    else
      Port_ShowInputPanel(c.show);
    EXPECT_EQ(device().flags, c.after)
        << "window " << c.main_window << " auto " << c.auto_panel << " force " << c.force
        << " show " << c.show << " flags " << c.before;
  }
}

TEST_F(InputPanelTest, NoShellMeansNoMainWindow) {
  // Without hooks an unforced show changes nothing, just as with a main_window of 0.
  Port_SetInputPanelShell(nullptr);
  device().flags = 0;
  Port_ShowInputPanel(1);
  EXPECT_EQ(device().flags, 0u);
}

TEST_F(InputPanelTest, HeightOnlyWhileShown) {
  // Starts at -1 to prove that the call writes 0 even when it reports no height.
  int32_t height = -1;
  device().flags = PORT_PANEL_DOCKED;
  EXPECT_EQ(Port_GetInputPanelHeight(&height), 0);
  EXPECT_EQ(height, 0);
  device().flags = PORT_PANEL_SHOWN;
  EXPECT_EQ(Port_GetInputPanelHeight(&height), 1);
  EXPECT_EQ(height, 80);
}

TEST_F(InputPanelTest, DeviceCallChecksActionAndSize) {
  PortInputPanelInfo info = {};
  info.size = sizeof info;
  EXPECT_EQ(Port_DeviceInputPanelInfo(PORT_PANEL_GET_INFO, &info), 1);
  EXPECT_EQ(info.panel.top, 214);
  EXPECT_EQ(Port_DeviceInputPanelInfo(223, &info), 0);
  // Only the size field differs from the call that succeeded above.
  info.size = 48;
  EXPECT_EQ(Port_DeviceInputPanelInfo(PORT_PANEL_GET_INFO, &info), 0);
  EXPECT_EQ(Port_DeviceInputPanelInfo(PORT_PANEL_GET_INFO, nullptr), 0);
}

}  // namespace
