// The Flash port's current host services.

#include "plugins/flash/host_services.h"

#include "engine/views.h"
#include "plugins/flash/host.h"
#include "plugins/instance_queries.h"

namespace {

FlashHostServices g_services = {nullptr, nullptr, nullptr};

FrameRecord* FrameOf(NPP npp) {
  return npp != nullptr ? Plg_GetInstanceFrame(npp) : nullptr;
}

CFrameViewWnd* DrawingTarget(NPP npp) {
  FrameRecord* frame = FrameOf(npp);
  return frame != nullptr ? frame->drawing_target : nullptr;
}

}  // namespace

// The instance and target are replaced at each bind, while the platform table is asked for only as
// long as none is held.
void Flash_BindHostServices(NPP npp) {
  g_services.instance = npp;
  g_services.drawing_target = npp != nullptr ? DrawingTarget(npp) : nullptr;
  if (npp != nullptr && g_services.platform == nullptr)
    g_services.platform = Flash_Host()->platform_table(npp);
}

const FlashHostServices* Flash_CurrentHostServices() {
  return &g_services;
}

// Looks the frame up again at each call instead of keeping it, unlike the drawing target, which is
// as old as the last bind.
const FrameRecord* Flash_CurrentFrame() {
  return FrameOf(g_services.instance);
}

// The end of an instance that is not the current one leaves the binding of the other alone.
void Flash_UnbindHostServices(NPP npp) {
  if (npp == nullptr || g_services.instance != npp) return;
  g_services.instance = nullptr;
  g_services.drawing_target = nullptr;
}

void Flash_ResetHostServices() {
  g_services = {nullptr, nullptr, nullptr};
}

int Flash_BindHostServicesHook(NPP npp, const FlashHostHooks*) {
  Flash_BindHostServices(npp);
  return 1;
}
