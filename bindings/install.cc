// Start-up of the script host: the module's set-up step of every engine
// instance, with the screen record read from the device.
#include "base/mem.h"
#include "bindings/events.h"
#include "bindings/modules.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/script_messages.h"
#include "device/framework/shell.h"
#include "device/ui/gdi.h"
#include "device/ui/ui.h"
#include "engine/document_hooks.h"
#include "engine/instance.h"

namespace {

// The device screen's size, its work area and its depth.
void FillScreen(int32_t screen[kScreenWords]) {
  const int32_t width = GetSystemMetrics(SM_CXSCREEN);
  const int32_t height = GetSystemMetrics(SM_CYSCREEN);
  RECT area = {0, 0, width, height};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) || area.right <= area.left ||
      area.bottom <= area.top)
    area = RECT{0, 0, width, height};
  int32_t depth = 16;
  if (HDC dc = GetDC(nullptr); dc != nullptr) {
    const int32_t bits = GetDeviceCaps(dc, BITSPIXEL);
    if (bits > 0) depth = bits;
    ReleaseDC(nullptr, dc);
  }
  screen[SCREEN_WIDTH] = width;
  screen[SCREEN_HEIGHT] = height;
  screen[SCREEN_AVAIL_TOP] = area.top;
  screen[SCREEN_AVAIL_LEFT] = area.left;
  screen[SCREEN_AVAIL_WIDTH] = area.right - area.left;
  screen[SCREEN_AVAIL_HEIGHT] = area.bottom - area.top;
  screen[SCREEN_COLOR_DEPTH] = depth;
  screen[SCREEN_PIXEL_DEPTH] = depth;
}

// The module and the dialog hooks the instance reaches it by, in one block
// (the module first: the instance keeps the block as its module).
struct Installed {
  ScriptModule module;
  ScriptDialogHooks dialogs;
};

int Start(EngineInstance* e) {
  auto* installed = static_cast<Installed*>(Mem_AllocZeroed(sizeof(Installed)));
  if (installed == nullptr) return 1;  // the instance runs without scripts
  ScriptModule* module = &installed->module;
  Bind_InitPageModule(module, e);
  int32_t screen[kScreenWords];
  FillScreen(screen);
  // The browser objects, DOM and CSS modules: constant tables shared by
  // every instance.
  if (!Page_AttachModule(&e->pages, &module->ops, reinterpret_cast<intptr_t>(screen),
                         reinterpret_cast<intptr_t>(Bind_BuiltinModules()), 0)) {
    Mem_Free(module);
    return 1;
  }
  e->script_module = module;
  e->doc_pool.scripts = Bind_DocScriptHooks();
  e->script_url = Bind_HandleScriptUrl;
  installed->dialogs = Bind_ScriptDialogHooks(&module->host);
  e->scripts = &installed->dialogs;
  return 1;
}

void End(EngineInstance* e) {
  auto* module = static_cast<ScriptModule*>(e->script_module);
  if (module == nullptr) return;
  if (e->doc_pool.scripts == Bind_DocScriptHooks()) e->doc_pool.scripts = nullptr;
  e->script_url = nullptr;
  if (e->scripts == &reinterpret_cast<Installed*>(module)->dialogs) e->scripts = nullptr;
  if (e->pages.module == &module->ops) {
    Bind_ModuleDetach(&module->ops);
    e->pages.module = nullptr;
    e->pages.module_count = 0;
  }
  e->script_module = nullptr;
  Mem_Free(module);
}

const ScriptModuleHooks kHooks = {Start, End};

}  // namespace

void Bind_InstallScriptHost() {
  Eng_SetScriptModuleHooks(&kHooks);
  Bind_InstallPageScriptHooks();
  Bind_InstallEventHooks();
}

void Bind_RemoveScriptHost() {
  if (Eng_ScriptModuleHooks() == &kHooks) Eng_SetScriptModuleHooks(nullptr);
  Bind_RemovePageScriptHooks();
  Bind_RemoveEventHooks();
}
