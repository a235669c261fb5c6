/*
 * Holds the process-wide host record, set to its defaults on first access, and derives the program
 * folder from the module path.
 */
#include "port/ui/port_host.h"

#include "device/process.h"

namespace {

PortHost g_host;

}  // namespace

PortHost* Port_Host() {
  // Runs the reset on the first call only, so later calls keep what the shell has filled in.
  static bool ready = (Port_ResetHost(), true);
  (void)ready;
  return &g_host;
}

void Port_ResetHost() {
  g_host = PortHost{};
  g_host.offscreen = 1;
  g_host.display_bits = 16;
  g_host.smart_frame = 1;
  g_host.virtual_width = -1;
  g_host.virtual_height = -1;
  g_host.screen_width = 240;
  g_host.dpi_x = 96;
}

void Port_GetInstallDir(char16_t* out, int32_t size) {
  if (!out || size <= 0) return;
  static const char16_t kDefault[] = u"\\Program Files\\Larkspan33";
  char16_t path[260];
  uint32_t n = GetModuleFileNameW(nullptr, path, 260);
  int32_t cut = -1;
  // A result of 260 means a truncated path and selects the default folder.
  if (n > 0 && n < 260) {
    for (uint32_t i = 0; i < n; ++i) {
      if (path[i] == u'\\' || path[i] == u'/') cut = int32_t(i);
    }
  }
  const char16_t* from = cut >= 0 ? path : kDefault;
  int32_t length = cut >= 0 ? cut : int32_t(sizeof(kDefault) / 2 - 1);
  if (length >= size) length = size - 1;
  for (int32_t i = 0; i < length; ++i) out[i] = from[i];
  out[length] = 0;
}
