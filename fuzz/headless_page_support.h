// One page view on the headless screen for the fuzz targets that run the
// whole page pipeline: the engine heap, a temporary device root, the
// screen, the hooks below the engine (images, box services, layout, line
// formatting, painting, the HTML engine), an engine instance with the
// frame documents installed, and a page view window whose top frame the
// target loads its documents into. Made once per program; the last
// document goes at exit with the frame documents.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/mem.h"
#include "device/device.h"
#include "device/process.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/page.h"
#include "engine/views.h"
#include "fuzz/device_root_support.h"
#include "html/frame_documents.h"
#include "html/tests/page_hooks.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "port/ui/ui_table.h"

struct HeadlessPage {
  EngineInstance engine{};
  UiPlatformTable ui{};
  PluginPlatformTable plugins{};
  CFrameViewWnd window{};
  EngineView* view = nullptr;
  FrameRecord* frame = nullptr;  // the view's top frame
};

inline void HeadlessPageRequire(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "headless page: %s\n", what);
  std::abort();
}

// Drops every queued engine message as the program's pump drops one that no
// window takes: the headless page has no windows and no pump, so without
// this the queue keeps every load-state message of every input.
inline void HeadlessPageDropMessages(HeadlessPage* p) {
  while (Eng_GetMessageCount(&p->engine) > 0) {
    EngineMessage* message = Eng_PopMessage(&p->engine, 0);
    if (message == nullptr) break;
    Eng_RunMessageDropHandler(message);
    Eng_ReleaseMessage(message);
  }
}

// The page view of a `width` x `height` screen over a device root made from
// the mkdtemp pattern. `before_instance` (may be null) installs what the
// target adds before the instance is made. Traps when anything fails.
inline HeadlessPage* HeadlessPageStart(const char* root_pattern, int32_t width, int32_t height,
                                       void (*before_instance)()) {
  MemRegion region = {nullptr, 32 * 1024 * 1024};
  HeadlessPageRequire(Mem_InitHeapOverRegions(&region, -1) != nullptr, "no heap");
  HeadlessPageRequire(!FuzzDeviceRoot(root_pattern).empty(), "no device root");
  Dev_SetModulePath(u"\\Program Files\\Larkspan33\\Larkspan33.exe");
  Port_ResetHost();
  HeadlessPageRequire(Drv_Start(width, height) == 1, "no screen");
  Eng_InitLibrary();
  HtmlTest_InstallPageHooks();
  if (before_instance != nullptr) before_instance();
  auto* p = new HeadlessPage;
  HeadlessPageRequire(Eng_InitInstance(&p->engine) == 1, "no engine");
  Html_InstallFrameDocuments(&p->engine);
  Port_FillPlatformTables(&p->ui, &p->plugins);
  p->engine.ui_tables[0] = &p->ui;
  FrameView_Construct(&p->window);
  HeadlessPageRequire(
      FrameView_Create(&p->window, nullptr, WS_VISIBLE, RECT{0, 0, width, height}) == 1,
      "no page view");
  // Frame sets make their frames' views under the page view window.
  p->view =
      Page_CreateView(&p->engine.views.standard, &p->engine,
                      reinterpret_cast<void*>(intptr_t{0x70}), &p->window, &p->window, nullptr, 0);
  HeadlessPageRequire(p->view != nullptr, "no view");
  p->frame = p->view->root;
  FrameView_Bind(&p->window, p->frame, nullptr);
  static HeadlessPage* last = p;
  atexit([] {
    // The last document's sub-frames (inline frames hold host views).
    Frm_ResetTree(last->frame, FRAME_RESET_REPLACE);
    Page_Reset(&last->frame->page, 0);  // its form store and native controls
    Html_RemoveFrameDocuments(&last->engine);
  });
  return p;
}
