/*
 * Shows, hides and measures the panel through one device call that reads and writes the record
 * g_device. Showing and hiding first read the record, change its flags and write it back, so the
 * rectangles pass through unchanged. The installed shell conditions gate Port_ShowInputPanel
 * alone.
 */
#include "port/input_panel.h"

#include <cstring>

namespace {

PortInputPanelShell g_shell = {nullptr, nullptr, nullptr};

// The device's panel: hidden, docked at the foot of a 240x320 screen above
// the menu bar, as the handset starts.
PortInputPanelInfo g_device = {sizeof(PortInputPanelInfo),
                               PORT_PANEL_DOCKED,
                               {0, 26, 240, 294},
                               {0, 214, 240, 294},
                               0,
                               nullptr};

// Reads the device's state into a record whose other fields are cleared first.
int Read(PortInputPanelInfo* info) {
  std::memset(info, 0, sizeof *info);
  // The device call refuses a record whose size differs, so this must follow the clearing and
  // precede the call.
  info->size = sizeof *info;
  return Port_DeviceInputPanelInfo(PORT_PANEL_GET_INFO, info);
}

void Show(int show) {
  PortInputPanelInfo info;
  if (!Read(&info)) return;
  if (show) {
    if (info.flags & PORT_PANEL_SHOWN) return;  // an undocked panel stays undocked
    info.flags = PORT_PANEL_SHOWN | PORT_PANEL_DOCKED;
  } else {
    if (!(info.flags & PORT_PANEL_SHOWN)) return;
    info.flags &= ~PORT_PANEL_SHOWN;
  }
  Port_DeviceInputPanelInfo(PORT_PANEL_SET_INFO, &info);
}

}  // namespace

void Port_SetInputPanelShell(const PortInputPanelShell* shell) {
  g_shell = shell ? *shell : PortInputPanelShell{nullptr, nullptr, nullptr};
}

// Hiding asks for the main window too but not for the automatic setting, so a panel can still be
// hidden after that setting is turned off. With no shell installed, both directions do nothing.
void Port_ShowInputPanel(int show) {
  if (!g_shell.hasMainWindow || !g_shell.hasMainWindow(g_shell.context)) return;
  if (show && (!g_shell.autoInputPanel || !g_shell.autoInputPanel(g_shell.context))) return;
  Show(show);
}

void Port_ForceInputPanel(int show) {
  Show(show);
}

int Port_GetInputPanelHeight(int32_t* height) {
  *height = 0;
  PortInputPanelInfo info;
  // With the starting rectangle, top 214 and bottom 294, a shown panel gives 294 - 214 = 80.
  if (!Read(&info) || !(info.flags & PORT_PANEL_SHOWN)) return 0;
  *height = info.panel.bottom - info.panel.top;
  return 1;
}

int Port_DeviceInputPanelInfo(uint32_t action, PortInputPanelInfo* info) {
  if (info == nullptr || info->size != sizeof *info) return 0;
  switch (action) {
    case PORT_PANEL_GET_INFO:
      info->flags = g_device.flags;
      info->visible_desktop = g_device.visible_desktop;
      info->panel = g_device.panel;
      return 1;
    case PORT_PANEL_SET_INFO:
      g_device.flags = info->flags;
      g_device.visible_desktop = info->visible_desktop;
      g_device.panel = info->panel;
      return 1;
    default:
      return 0;
  }
}

PortInputPanelInfo* Port_DeviceInputPanelState() {
  return &g_device;
}
