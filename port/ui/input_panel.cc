/*
 * Shows, hides and measures the on-screen input panel through SHSipInfo. Show changes the state by
 * reading the whole record, altering its flags and writing it back; Port_ShowInputPanel first asks
 * the registered shell callbacks, while Port_ForceInputPanel skips them.
 */
#include "port/ui/input_panel.h"

#include <cstring>

#include "device/framework/shell.h"

namespace {

PortInputPanelShell g_shell = {nullptr, nullptr, nullptr};

// Reads the device's state into a record whose other fields are cleared first.
int Read(SIPINFO* info) {
  std::memset(info, 0, sizeof *info);
  info->cbSize = sizeof *info;
  return SHSipInfo(SPI_GETSIPINFO, 0, info, 0);
}

void Show(int show) {
  SIPINFO info;
  if (!Read(&info)) return;
  if (show) {
    if (info.fdwFlags & SIPF_ON) return;  // an undocked panel stays undocked
    info.fdwFlags = SIPF_ON | SIPF_DOCKED;
  } else {
    if (!(info.fdwFlags & SIPF_ON)) return;
    // Only the on flag is cleared, so the docked flag survives hiding.
    info.fdwFlags &= ~uint32_t(SIPF_ON);
  }
  SHSipInfo(SPI_SETSIPINFO, 0, &info, 0);
}

}  // namespace

// The struct is copied, but context must stay valid while registered. Null makes
// Port_ShowInputPanel do nothing.
void Port_SetInputPanelShell(const PortInputPanelShell* shell) {
  g_shell = shell ? *shell : PortInputPanelShell{nullptr, nullptr, nullptr};
}

void Port_ShowInputPanel(int show) {
  if (!g_shell.hasMainWindow || !g_shell.hasMainWindow(g_shell.context)) return;
  // Hiding needs only a main window; the automatic setting is consulted just for showing.
  if (show && (!g_shell.autoInputPanel || !g_shell.autoInputPanel(g_shell.context))) return;
  Show(show);
}

void Port_ForceInputPanel(int show) {
  Show(show);
}

int Port_GetInputPanelHeight(int32_t* height) {
  *height = 0;
  SIPINFO info;
  if (!Read(&info) || !(info.fdwFlags & SIPF_ON)) return 0;
  *height = info.rcSipRect.bottom - info.rcSipRect.top;
  return 1;
}
