// The whole page pipeline over any document: the bytes are loaded into a
// frame of a page view on the headless screen, parsed by the HTML builder,
// built into boxes by the HTML layout handler (sheets from STYLE elements
// included), formatted and painted. Nothing may crash, read out of bounds
// or loop: each document gets a bounded number of service passes and must
// be built within them unless it is still waiting for nothing.
//
// Input: the document's bytes; a first byte 0x01 puts the rest after a
// STYLE element, so that CSS is fuzzed through the page's sheets too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "base/mem.h"
#include "device/device.h"
#include "device/process.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "fuzz/device_root_support.h"
#include "html/frame_documents.h"
#include "html/html_engine.h"
#include "html/tests/page_hooks.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "port/ui/ui_table.h"
#include "style/images/images.h"
#include "style/layout/box_page_services.h"
#include "style/layout/box_services.h"
#include "style/layout/document_text.h"
#include "style/layout/layout_install.h"
#include "style/paint/paint.h"

namespace {

// Service passes a document may take (its loads are all in memory).
constexpr int kMaxPasses = 4000;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "page_pipeline_fuzz: %s\n", what);
  std::abort();
}

struct Pipeline {
  EngineInstance engine{};
  UiPlatformTable ui{};
  PluginPlatformTable plugins{};
  CFrameViewWnd window{};
  EngineView* view = nullptr;
  FrameRecord* frame = nullptr;
  StrAtom url = nullptr;
};

Pipeline* Start() {
  MemRegion region = {nullptr, 32 * 1024 * 1024};
  Require(Mem_InitHeapOverRegions(&region, -1) != nullptr, "no heap");
  Require(!FuzzDeviceRoot("/tmp/larkspan-pagefuzz-XXXXXX").empty(), "no device root");
  Dev_SetModulePath(u"\\Program Files\\Larkspan33\\Larkspan33.exe");
  Port_ResetHost();
  Require(Drv_Start(480, 640) == 1, "no screen");
  Eng_InitLibrary();
  HtmlTest_InstallPageHooks();
  auto* p = new Pipeline;
  Require(Eng_InitInstance(&p->engine) == 1, "no engine");
  Html_InstallFrameDocuments(&p->engine);
  Port_FillPlatformTables(&p->ui, &p->plugins);
  p->engine.ui_tables[0] = &p->ui;
  FrameView_Construct(&p->window);
  Require(FrameView_Create(&p->window, nullptr, WS_VISIBLE, RECT{0, 0, 480, 640}) == 1,
          "no page view");
  // Frame sets make their frames' views under the page view window.
  p->view = Page_CreateView(&p->engine.views.standard, &p->engine,
                            reinterpret_cast<void*>(intptr_t{0x70}), &p->window, &p->window,
                            nullptr, 0);
  Require(p->view != nullptr, "no view");
  p->frame = p->view->root;
  FrameView_Bind(&p->window, p->frame, nullptr);
  // A base that resolves no relative URL: nothing leaves the process.
  p->url = Str_AtomFromCStr("about:blank");
  // The last document goes at exit with the frame documents.
  static Pipeline* last = p;
  atexit([] {
    Page_Reset(&last->frame->page, 0);  // its form store and native controls
    Html_RemoveFrameDocuments(&last->engine);
  });
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Pipeline* p = Start();
  if (size > 32768) return 0;
  std::string document;
  if (size > 0 && data[0] == 0x01) {
    document = "<html><head><style>";
    document.append(reinterpret_cast<const char*>(data + 1), size - 1);
    document += "</style></head><body><h1>Title</h1><p class=a id=b>Some <b>text</b> in a "
                "paragraph.<ul><li>one<li>two</ul><div style='border: 2px solid red'>d</div>";
  } else {
    document.assign(reinterpret_cast<const char*>(data), size);
  }
  // The document arrives in pieces, with service passes between them, so
  // that the build runs behind a growing document.
  FrameRecord* f = p->frame;
  const size_t piece = size > 1 ? 64 + data[size / 2] * 8 : document.size();
  size_t sent = std::min(piece, document.size());
  Require(Frm_LoadMemoryDocument(f, p->url, MIME_TEXT_HTML, document.data(),
                                 static_cast<int32_t>(sent), -2, 0) == 1,
          "the load was refused");
  auto* load = reinterpret_cast<LoadHandle>(f->pending_load);
  bool finished = false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (!finished) {
      if (sent < document.size()) {
        size_t n = std::min(piece, document.size() - sent);
        Load_AppendMemoryData(load, document.data() + sent, static_cast<int32_t>(n));
        sent += n;
      } else {
        Load_FinishMemoryData(load);
        finished = true;
      }
    }
    int32_t next = 0;
    int32_t result = Frm_Tick(f, &next);
    if (result == NAV_TICK_READY) {
      int32_t dispatched = p->engine.views.frames.dispatch(f);
      if (dispatched != 0 && dispatched != -2) break;
      continue;
    }
    if (finished && f->pending_load == 0 && (f->flags & FRAME_FINISHED) &&
        Html_FrameDocumentBuilt(f))
      break;
  }
  // Every load is in memory: the document is built within the passes.
  Require(Html_FrameDocumentBuilt(f) == 1, "the document was not built");
  Viewport* vp = Frm_GetViewport(f);
  Rect all;
  Page_GetViewportRect(vp, &all);
  Page_ClipToViewport(vp);
  Frm_InvalidateRect(&f->draw, &all);
  Frm_FlushRepaint(&f->draw);
  Drv_RunUntilIdle();
  return 0;
}
