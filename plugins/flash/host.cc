// The Flash port's questions to the plug-in host.

#include "plugins/flash/host.h"

#include "engine/instance.h"
#include "engine/views.h"
#include "plugins/flash/glue_records.h"
#include "plugins/instance_queries.h"
#include "plugins/plugin_host.h"
#include "port/ui/plugin_table.h"
#include "port/ui/ui_table.h"

namespace {

PluginInstance* Of(NPP npp) {
  return npp != nullptr ? Plg_InstanceOfNpp(npp) : nullptr;
}

// The globals live in the plug-in's registry record, reached through the
// host's record lock.
FlashPluginGlobals* LockGlobals(NPP npp) {
  // On success the record stays locked and the pointer reaches into it, so the caller must pair
  // this with UnlockGlobals and drop the pointer then.
  PluginDescriptor* d = Plg_LockPluginRecord(npp);
  if (d == nullptr) return nullptr;
  // A record of another size has no Flash globals after its descriptor, and the cast below would
  // read foreign memory. The lock is given back here, so a caller that gets null must not unlock.
  if (d->size != sizeof(FlashPluginDescriptor)) {
    Plg_UnlockPluginRecord(npp);
    return nullptr;
  }
  return &reinterpret_cast<FlashPluginDescriptor*>(d)->globals;
}

void UnlockGlobals(NPP npp) {
  Plg_UnlockPluginRecord(npp);
}

void* HostWindow(NPP npp) {
  return Plg_GetInstanceNativeWindow(npp);
}

// The pointer is to the instance's own window record, not to a copy, and is null while no port
// window is set.
const NPWindow* Window(NPP npp) {
  PluginInstance* i = Of(npp);
  return i != nullptr && i->port_window != nullptr ? &i->window : nullptr;
}

PageServices* Services(NPP npp) {
  EngineInstance* engine = Plg_GetEngineInstance(npp);
  return engine != nullptr ? &engine->pages : nullptr;
}

PluginPlatformTable* Platform(NPP npp) {
  using TableFn = void* (*)(NPP);
  // The service table holds untyped entries, so the slot is cast to its real signature before the
  // call; index and signature must stay matched.
  return static_cast<PluginPlatformTable*>(
      reinterpret_cast<TableFn>(Plg_ServicesTable()[PLUGIN_SERVICE_PLATFORM_TABLE])(npp));
}

NPError GetUrl(NPP npp, const char* url, const char* target) {
  return Plg_BrowserFuncs()->geturl(npp, url, target);
}

void ClearTimer(NPP npp) {
  reinterpret_cast<void (*)(NPP)>(Plg_ServicesTable()[PLUGIN_SERVICE_CLEAR_TIMER])(npp);
}

const SchemeRegistry* Schemes(NPP npp) {
  EngineInstance* engine = Plg_GetEngineInstance(npp);
  return engine != nullptr ? &engine->schemes : nullptr;
}

void InvalidateRect(NPP npp, void* window, const Rect* rect) {
  Plg_InvalidateRect(npp, static_cast<CPluginHostWnd*>(window), rect);
}

void UpdateWindow(NPP npp, void* window) {
  Plg_UpdateWindow(npp, static_cast<CPluginHostWnd*>(window));
}

// The initialiser is positional: its order must follow the fields of FlashHostCalls.
const FlashHostCalls kPluginHost = {LockGlobals, UnlockGlobals, HostWindow, Window,
                                    Services,    Platform,      GetUrl,     ClearTimer,
                                    Schemes,     InvalidateRect, UpdateWindow};
// A copy, so Flash_SetHostCalls can swap the contents while the address that Flash_Host gives out
// stays the same.
FlashHostCalls g_calls = kPluginHost;

}  // namespace

const FlashHostCalls* Flash_Host() {
  return &g_calls;
}

void Flash_SetHostCalls(const FlashHostCalls* calls) {
  g_calls = calls != nullptr ? *calls : kPluginHost;
}

void* Flash_GetHostWindow(NPP npp) {
  return g_calls.host_window(npp);
}

PageServices* Flash_GetPageServices(NPP npp) {
  return g_calls.page_services(npp);
}

int Flash_SetCursor(NPP npp, int32_t kind) {
  // Kind 0 gives 82, kinds 2 to 4 give 90, and the rest, 1 and negative kinds included, give 32.
  const int32_t shape = kind == 0 ? 82 : (kind >= 2 && kind <= 4) ? 90 : 32;
  PluginPlatformTable* table = g_calls.platform_table(npp);
  UiPlatformTable* ui = table != nullptr ? table->ui : nullptr;
  if (ui == nullptr || ui->set_cursor == nullptr) return 0;
  // The shape function takes a page view, which a plug-in window is not;
  // it reads only the shape.
  ui->set_cursor(nullptr, shape);
  return 1;
}

// Does nothing without a window. The invalidate entry may also be null, so an installed table can
// leave it out; host_window is called unchecked and must be set.
void Flash_HostInvalidate(NPP npp, int32_t x, int32_t y, int32_t width, int32_t height) {
  void* window = g_calls.host_window(npp);
  if (window == nullptr || g_calls.invalidate_rect == nullptr) return;
  const Rect rect = {x, y, width, height};
  g_calls.invalidate_rect(npp, window, &rect);
}

void Flash_HostUpdateWindow(NPP npp) {
  void* window = g_calls.host_window(npp);
  if (window == nullptr || g_calls.update_window == nullptr) return;
  g_calls.update_window(npp, window);
}
